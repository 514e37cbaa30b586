// A worker thread that builds note documents with the front-end's own
// document code, for seeding large workspaces on several cores. It loads
// that code through a Vite module runner of its own (the code is
// TypeScript), then answers each {id, rows} (message records) with {id,
// document}: the document's whole state as base64.

import { parentPort } from "node:worker_threads";
import { fileURLToPath } from "node:url";
import { createServer, createServerModuleRunner } from "vite";

const WEB_ROOT = fileURLToPath(new URL("../..", import.meta.url));

const server = await createServer({
  configFile: false,
  root: WEB_ROOT,
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] },
  ssr: { external: true },
});
const runner = createServerModuleRunner(server.environments.ssr, { hmr: false });
const { writtenNoteDocument } = await runner.import("/test-fixtures/sync-server/writtenNoteDoc.ts");

parentPort.on("message", ({ id, rows }) => {
  parentPort.postMessage({ id, document: writtenNoteDocument(rows) });
});
parentPort.postMessage({ ready: true });
