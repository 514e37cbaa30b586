import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { chatRecord, upsert, workspaceRecord } from "./entityRecords";
import { startSyncServer, type AuthResult, type SyncServerProcess } from "./startSyncServer.js";

let server: SyncServerProcess;
let alice: AuthResult;

beforeAll(async () => {
  server = await startSyncServer();
  alice = await server.createUser("alice");
});

afterAll(async () => {
  await server.stop();
});

// An open event stream whose text is read as it arrives.
async function openStream(account: AuthResult) {
  const abort = new AbortController();
  const response = await fetch(`${server.baseUrl}/v3/sync/stream?cursor=0`, {
    headers: { Authorization: `Bearer ${account.accessToken}`, Accept: "text/event-stream", "X-Sync-Protocol": "3" },
    signal: abort.signal,
  });
  const reader = response.body!.getReader();
  const decoder = new TextDecoder();
  let text = "";
  let ended = false;
  const pump = (async () => {
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        text += decoder.decode(value);
      }
    } catch {
      // aborted by the test
    }
    ended = true;
  })();
  return {
    response,
    text: () => text,
    ended: () => ended,
    async waitFor(part: string, timeoutMs = 5000) {
      const until = Date.now() + timeoutMs;
      while (!text.includes(part) && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 20));
      return text.includes(part);
    },
    async close() {
      abort.abort();
      await pump;
    },
  };
}

describe("the event stream", () => {
  it("connects, pings and tells of new entity and document sequences", async () => {
    await server.control("PUT", "/settings", { streamPingMs: 100 });
    const stream = await openStream(alice);
    expect(stream.response.headers.get("content-type")).toContain("text/event-stream");
    expect(await stream.waitFor(": connected\n\n")).toBe(true);
    expect(await stream.waitFor(": ping\n\n")).toBe(true);

    const workspaceId = randomUUID();
    const chatId = randomUUID();
    const pushed = await server.control("POST", "/as/alice/push", {
      changes: [upsert("workspace", workspaceRecord(workspaceId)), upsert("chat", chatRecord(chatId, workspaceId))],
    });
    expect(pushed.results).toHaveLength(2);
    const { nextCursor } = (await server.api("GET", "/v3/sync/pull?cursor=0", { token: alice.accessToken })).json;
    expect(await stream.waitFor(`data: {"seq":${nextCursor},"crdtSeq":0}\n\n`)).toBe(true);

    const ydoc = new Y.Doc();
    ydoc.getMap("meta").set("title", "x");
    const { acks } = await server.control("POST", `/as/alice/crdt/${chatId}/updates`, {
      schemaVersion: 6,
      updates: [{ updateId: randomUUID(), data: Buffer.from(Y.encodeStateAsUpdate(ydoc)).toString("base64") }],
    });
    expect(await stream.waitFor(`data: {"seq":${nextCursor},"crdtSeq":${acks[0].seq}}\n\n`)).toBe(true);

    const stranger = await server.createUser("stranger");
    const theirs = await openStream(stranger);
    await theirs.waitFor(": connected");
    await server.control("POST", "/as/alice/push", { changes: [upsert("chat", chatRecord(randomUUID(), workspaceId))] });
    expect(await stream.waitFor(`"seq":${nextCursor + 1}`)).toBe(true);
    expect(theirs.text()).not.toContain("data:");
    await Promise.all([stream.close(), theirs.close()]);
    await server.control("PUT", "/settings", { streamPingMs: 15_000 });
  });

  it("refuses a stream without a valid token", async () => {
    const answer = await server.api("GET", "/v3/sync/stream?cursor=0", { token: "at_nothing" });
    expect([answer.status, answer.json.error.code]).toEqual([401, "UNAUTHENTICATED"]);
  });

  it("ends at once or stays silent when a fault says so", async () => {
    await server.control("POST", "/faults", { path: "/v3/sync/stream", kind: "stream-end" });
    const ended = await openStream(alice);
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect([ended.ended(), ended.text()]).toEqual([true, ""]);

    await server.control("PUT", "/settings", { streamPingMs: 50 });
    await server.control("POST", "/faults", { path: "/v3/sync/stream", kind: "stream-silent" });
    const silent = await openStream(alice);
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect([silent.ended(), silent.text()]).toEqual([false, ""]);
    await silent.close();

    const normal = await openStream(alice);
    expect(await normal.waitFor(": connected")).toBe(true);
    await normal.close();
    await server.control("PUT", "/settings", { streamPingMs: 15_000 });
  });
});
