// A small HTTP server on 127.0.0.1 for front-end tests: the real server side
// of requests a test page makes through the HTTP plug-in. Node only.

import { createServer, type IncomingMessage, type RequestListener, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export type { IncomingMessage, ServerResponse };

export interface TestHttpServer {
  /** The server's URL for `path` ("/x" gives "http://127.0.0.1:<port>/x"). */
  url(path: string): string;
  /** Stops accepting and ends open connections. */
  close(): Promise<void>;
}

/** Starts `handler` on a free port of 127.0.0.1. */
export async function startTestHttpServer(handler: RequestListener): Promise<TestHttpServer> {
  const server = createServer(handler);
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve());
  });
  const { port } = server.address() as AddressInfo;
  return {
    url: (path) => `http://127.0.0.1:${port}${path}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** The whole body of a request, as text. */
export async function requestText(request: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks).toString("utf8");
}
