import { afterEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { hasShell } from "../lib/shellBridge";
import { openTestPage, type TestPage } from "./testPage";
import { requestText, startTestHttpServer, type TestHttpServer } from "./testHttpServer";

type DeviceIdModule = typeof import("../native/deviceId");
type LocalStoreModule = typeof import("../store/localStore");
type OpenNoteDocsModule = typeof import("../documents/crdt/openNoteDocs");
type ShellBridgeModule = typeof import("../lib/shellBridge");
type ShellFetchModule = typeof import("../lib/shellFetch");

const pages: TestPage[] = [];
const servers: TestHttpServer[] = [];

async function page(): Promise<TestPage> {
  const opened = await openTestPage();
  pages.push(opened);
  return opened;
}

afterEach(async () => {
  await Promise.all(pages.splice(0).map((opened) => opened.close()));
  await Promise.all(servers.splice(0).map((server) => server.close()));
});

// A device with its store open and one note, as after a first start.
async function deviceWithNote(device: TestPage, title: string): Promise<LocalStoreModule> {
  const store = await device.load<LocalStoreModule>("store/localStore");
  await store.addWorkspace({ id: "w1", name: title, createdAt: 1, updatedAt: 1 });
  await store.addChat({ id: "c1", workspaceId: "w1", title, createdAt: 1, updatedAt: 1 });
  return store;
}

describe("test pages", () => {
  it("give each page its own device id, web storage, database and open documents", async () => {
    const [first, second] = [await page(), await page()];

    const firstId = (await first.load<DeviceIdModule>("native/deviceId")).getDeviceId();
    const secondId = (await second.load<DeviceIdModule>("native/deviceId")).getDeviceId();
    expect(firstId).not.toBe(secondId);
    expect(first.storage.local.getItem("tarnwick.device_id")).toBe(firstId);
    expect(second.storage.local.getItem("tarnwick.device_id")).toBe(secondId);

    const firstStore = await deviceWithNote(first, "first");
    const secondStore = await deviceWithNote(second, "second");
    expect((await firstStore.getWorkspaces()).map((workspace) => workspace.name)).toEqual(["first"]);
    expect((await secondStore.getWorkspaces()).map((workspace) => workspace.name)).toEqual(["second"]);
    expect(first.transport.path).not.toBe(second.transport.path);
    // The driver is loaded lazily, after the other page exists: it still talks to its own page.
    expect(first.transport.callsOf("db_open")).toHaveLength(1);
    expect(second.transport.callsOf("db_open")).toHaveLength(1);

    const firstDocs = await first.load<OpenNoteDocsModule>("documents/crdt/openNoteDocs");
    const secondDocs = await second.load<OpenNoteDocsModule>("documents/crdt/openNoteDocs");
    const firstDoc = await firstDocs.openNoteDoc("c1");
    expect(firstDocs.isNoteDocOpen("c1")).toBe(true);
    expect(secondDocs.isNoteDocOpen("c1")).toBe(false);
    const secondDoc = await secondDocs.openNoteDoc("c1");
    expect(secondDoc).not.toBe(firstDoc);
    // Both pages and the test share one copy of the document library.
    expect(firstDoc).toBeInstanceOf(Y.Doc);

    // Neither page wrote the window's bridge.
    expect(hasShell()).toBe(false);
  });

  it("gives one page the same module on every load", async () => {
    const device = await page();
    const loads = await Promise.all([
      device.load<DeviceIdModule>("native/deviceId"),
      device.load<DeviceIdModule>("native/deviceId"),
    ]);
    expect(loads[0]).toBe(loads[1]);
  });

  it("delivers a page's events to that page's listeners only", async () => {
    const [first, second] = [await page(), await page()];
    const seen: string[] = [];
    const firstBridge = await first.load<ShellBridgeModule>("lib/shellBridge");
    const secondBridge = await second.load<ShellBridgeModule>("lib/shellBridge");
    const stop = await firstBridge.listen<{ text: string }>("note-changed", (event) =>
      seen.push(`first ${event.event} ${event.payload.text}`),
    );
    await secondBridge.listen<{ text: string }>("note-changed", (event) => seen.push(`second ${event.payload.text}`));

    await first.emit("note-changed", { text: "你好" });
    await first.emit("other-event", { text: "ignored" });
    stop();
    await first.emit("note-changed", { text: "after" });
    expect(seen).toEqual(["first note-changed 你好"]);
  });

  it("answers commands a test adds and refuses unknown ones with the transport's text", async () => {
    const device = await openTestPage({ commands: { app_version: () => "1.2.3" } });
    pages.push(device);
    const { invoke } = await device.load<ShellBridgeModule>("lib/shellBridge");
    expect(await invoke("app_version")).toBe("1.2.3");
    expect(await invoke("app_platform")).toBe("desktop");
    await expect(invoke("app_missing")).rejects.toBe("unknown command app_missing");
  });
});

describe("test pages over HTTP", () => {
  let release: () => void = () => undefined;

  async function server(): Promise<TestHttpServer> {
    const started = await startTestHttpServer(async (request, response) => {
      switch (request.url) {
        case "/echo": {
          const body = await requestText(request);
          response.writeHead(201, { "Content-Type": "application/json", "Set-Cookie": ["a=1", "b=2"] });
          response.end(JSON.stringify({ method: request.method, auth: request.headers.authorization, body }));
          return;
        }
        case "/stream":
          response.writeHead(200, { "Content-Type": "text/event-stream" });
          response.write("data: one\n\n");
          await new Promise<void>((resolve) => (release = resolve));
          response.end("data: two\n\n");
          return;
        case "/redirect-inside":
          response.writeHead(302, { Location: "/echo" });
          response.end();
          return;
        case "/redirect-outside":
          response.writeHead(302, { Location: "http://example.com/" });
          response.end();
          return;
        default:
          response.writeHead(404);
          response.end();
      }
    });
    servers.push(started);
    return started;
  }

  async function pageFetch(): Promise<ShellFetchModule["shellFetch"]> {
    return (await (await page()).load<ShellFetchModule>("lib/shellFetch")).shellFetch;
  }

  it("sends requests to 127.0.0.1 and answers standard responses", async () => {
    const api = await server();
    const shellFetch = await pageFetch();
    const response = await shellFetch(api.url("/echo"), {
      method: "POST",
      headers: { Authorization: "Bearer k" },
      body: '{"q":"你好"}',
    });
    expect(response.status).toBe(201);
    expect(response.url).toBe(api.url("/echo"));
    expect(response.headers.get("set-cookie")).toBe("a=1, b=2");
    expect(await response.json()).toEqual({ method: "POST", auth: "Bearer k", body: '{"q":"你好"}' });

    const redirected = await shellFetch(api.url("/redirect-inside"));
    expect(redirected.url).toBe(api.url("/echo"));
    expect(await redirected.json()).toMatchObject({ method: "GET" });
  });

  it("streams a body as the server sends it", async () => {
    const api = await server();
    const shellFetch = await pageFetch();
    const response = await shellFetch(api.url("/stream"));
    const reader = response.body!.getReader();
    const decoder = new TextDecoder();
    expect(decoder.decode((await reader.read()).value)).toBe("data: one\n\n");
    release();
    expect(decoder.decode((await reader.read()).value)).toBe("data: two\n\n");
    expect((await reader.read()).done).toBe(true);
  });

  it("aborts a streamed body that is being read", async () => {
    const api = await server();
    const shellFetch = await pageFetch();
    const controller = new AbortController();
    const response = await shellFetch(api.url("/stream"), { signal: controller.signal });
    const reader = response.body!.getReader();
    await reader.read();
    const next = reader.read();
    controller.abort();
    await expect(next).rejects.toMatchObject({ name: "AbortError" });
    release();
  });

  it("refuses every address but 127.0.0.1 as the program's scope does", async () => {
    const api = await server();
    const shellFetch = await pageFetch();
    const refusals = [
      ["http://example.com/", "http://example.com/"],
      [api.url("/").replace("127.0.0.1", "localhost"), api.url("/").replace("127.0.0.1", "localhost")],
      ["file:///etc/passwd", "file:///etc/passwd"],
      [api.url("/redirect-outside"), "http://example.com/"],
    ];
    for (const [url, refused] of refusals) {
      const error = await shellFetch(url).catch((e: unknown) => e);
      expect(error, url).toBeInstanceOf(TypeError);
      expect((error as Error).message, url).toBe(`url not allowed on the configured scope: ${refused}`);
    }
  });

  it("reports a server that is not there as the plug-in does", async () => {
    const api = await server();
    const gone = api.url("/echo");
    await api.close();
    const shellFetch = await pageFetch();
    const error = await shellFetch(gone).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
    expect((error as Error).message).toBe(`error sending request for url (${gone}): Couldn't connect to server`);
  });
});
