import { describe, expect, it, vi } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { outboxOf, serverEntity, type EngineDevice } from "./testing/engineDevice";
import { setupSyncTestServer } from "./testing/syncTestServer";

const sync = setupSyncTestServer();
let userCount = 0;

const device = (user = `runs_${++userCount}`) => sync.device(user);

async function withNote(target: EngineDevice, suffix = "") {
  const workspaceId = `ws-${userCount}${suffix}`;
  const noteId = `note-${userCount}${suffix}`;
  await target.store.addWorkspace({ id: workspaceId, name: "空间", createdAt: 1000, updatedAt: 1000 });
  await target.store.addChat({ id: noteId, workspaceId, title: "笔记", createdAt: 1000, updatedAt: 1000 } as never);
  return { workspaceId, noteId };
}

const userIdOf = async (name: string) => {
  const { users } = (await sync.server.control("GET", "/users")) as { users: { id: string; username: string }[] };
  return users.find((user) => user.username === name)!.id;
};

const syncPaths = async (since: number) => (await requestsSince(sync.server, since)).map((entry) => entry.path).filter((path) => path.startsWith("/v3/sync/") || path.includes("device"));

describe("sync runs", () => {
  it("signed out, does nothing; signed in, registers once and then pushes and pulls each run", async () => {
    const phone = await device();
    await withNote(phone);
    phone.signOut();
    await phone.tokens.reloadTokens();
    const since = await lastRequestSeq(sync.server);
    await phone.engine.sync();
    expect(await syncPaths(since)).toEqual([]);

    phone.signIn((await sync.server.control("POST", `/users/runs_${userCount}/tokens`)) as never);
    await phone.tokens.reloadTokens();
    await phone.engine.sync();
    await phone.engine.sync();
    expect(await syncPaths(since)).toEqual(["/v3/auth/device/register", "/v3/sync/push", "/v3/sync/pull", "/v3/sync/ack", "/v3/sync/pull", "/v3/sync/ack"]);
    expect(await outboxOf(phone)).toEqual([]);
  });

  it("asked three times during a run, runs exactly once more", async () => {
    const phone = await device();
    await phone.engine.sync();
    const since = await lastRequestSeq(sync.server);
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/sync/pull", kind: "delay", ms: 300 });
    const first = phone.engine.sync();
    await Promise.all([phone.engine.sync(), phone.engine.sync(), phone.engine.sync()]);
    await first;
    await vi.waitFor(() => expect(phone.engine.running).toBe(false));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect((await syncPaths(since)).filter((path) => path === "/v3/sync/pull")).toHaveLength(2);
  });

  it("keeps a failed run's error as JSON and removes it after a good run", async () => {
    const phone = await device();
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/sync/pull", kind: "status", status: 503, message: "忙" });
    await phone.engine.sync();
    const stored = await phone.engine.getState("lastError");
    expect(JSON.parse(stored!)).toMatchObject({ code: "INTERNAL", message: "HTTP 503 忙" });
    await phone.engine.sync();
    expect(await phone.engine.getState("lastError")).toBeNull();
    expect(Number(await phone.engine.getState("lastSuccessAt"))).toBeGreaterThan(0);
  });
});

describe("accounts", () => {
  it("the first account takes the local data, the same one finds it, and its unsent change goes after a sign-out", async () => {
    const name = `runs_${++userCount}`;
    const phone = await device(name);
    const userId = await userIdOf(name);
    const { noteId } = await withNote(phone);
    expect(await phone.engine.adoptAccount(userId, false)).toBe("first");
    await phone.engine.sync();
    await phone.store.updateChat(noteId, { title: "登出前改的" } as never);
    await phone.engine.resetSyncState();
    expect(await outboxOf(phone)).toHaveLength(1);
    expect(await phone.engine.adoptAccount(userId, false)).toBe("same");
    await phone.engine.sync();
    expect((await serverEntity(sync.server, "chat", noteId))?.record.title).toBe("登出前改的");
    expect(await outboxOf(phone)).toEqual([]);
  });

  it.each([
    ["nothing unsent", "none", false, "switched"],
    ["an unsent change", "pending", false, "needs-decision"],
    ["a quarantined change", "quarantined", false, "needs-decision"],
    ["a change out of retries", "exhausted", false, "needs-decision"],
    ["an unsent change, discarded on request", "pending", true, "switched"],
  ])("another user with %s: %s", async (_name, unsent, discardLocal, outcome) => {
    const first = `runs_${++userCount}`;
    const phone = await device(first);
    await withNote(phone);
    await phone.engine.adoptAccount(await userIdOf(first), false);
    await phone.engine.sync();
    if (unsent !== "none") {
      await phone.run("INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt, quarantined, retryCount) VALUES ('u', 'workspace', 'other-ws', 'upsert', 1, ?, ?)", [
        unsent === "quarantined" ? 1 : 0,
        unsent === "exhausted" ? 10 : 0,
      ]);
    }
    phone.signOut();
    await phone.tokens.reloadTokens();
    await phone.engine.resetSyncState();
    const second = `runs_${++userCount}`;
    await sync.server.createUser(second);
    expect(await phone.engine.adoptAccount(await userIdOf(second), discardLocal)).toBe(outcome);
    const left = await phone.sql("SELECT COUNT(*) AS n FROM chats");
    expect(left[0].n).toBe(outcome === "switched" ? 0 : 1);
    if (outcome === "needs-decision") {
      const summary = await phone.engine.unsyncedSummary();
      expect(summary.pendingCount + summary.quarantinedCount).toBe(1);
    }
  });
});

describe("event stream", () => {
  it("a change written by a third device arrives through the stream", async () => {
    const name = `runs_${++userCount}`;
    const phone = await device(name);
    const { workspaceId, noteId } = await withNote(phone);
    await phone.engine.sync();
    phone.engine.startStream();
    await vi.waitFor(() => expect(phone.engine.streamAbort).not.toBeNull(), { timeout: 3000 });
    const rev = (await serverEntity(sync.server, "chat", noteId))!.rev;
    const { record } = (await serverEntity(sync.server, "chat", noteId))!;
    await sync.server.control("POST", `/as/${name}/push`, {
      changes: [{ changeId: `third-${userCount}`, entityType: "chat", entityId: noteId, operation: "upsert", baseRev: rev, entity: { ...record, title: "第三台改的", workspaceId } }],
    });
    await vi.waitFor(async () => expect((await phone.sql("SELECT title FROM chats WHERE id = ?", [noteId]))[0].title).toBe("第三台改的"), { timeout: 5000 });
  });

  it("a stream that ends at once counts as a failure, and three of them turn to polling", async () => {
    const phone = await device();
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/sync/stream", kind: "stream-end", times: 3 });
    const warn = vi.spyOn(console, "warn");
    const since = await lastRequestSeq(sync.server);
    phone.engine.startStream();
    await vi.waitFor(() => expect(phone.engine.pollTimer).not.toBeNull(), { timeout: 8000, interval: 100 });
    expect(phone.engine.streamEnabled).toBe(false);
    expect(warn).toHaveBeenCalledWith("[SyncEngine] SSE 连续失败，退回 30s 轮询");
    expect((await requestsSince(sync.server, since)).filter((entry) => entry.path === "/v3/sync/stream")).toHaveLength(3);
  }, 15000);

  it.each([
    ["garbage data", "data: {not json", true],
    ["a keep-alive", ": ping", false],
    ["a blank event", "  ", false],
    ["the connection comment", ": connected", true],
    ["a newer sequence", 'data: {"seq": 5, "crdtSeq": 2}', true],
  ])("%s", async (_name, text, runs) => {
    const phone = await device();
    const sync = vi.spyOn(phone.engine, "sync").mockResolvedValue();
    phone.engine.handleStreamChunk(text);
    expect(sync).toHaveBeenCalledTimes(runs ? 1 : 0);
  });

  it("a CRDT sequence tells the signal listeners once per new value and marks the signals as supported", async () => {
    const phone = await device();
    vi.spyOn(phone.engine, "sync").mockResolvedValue();
    const signals = await phone.load<typeof import("./syncSignals")>("sync/syncSignals");
    const heard: number[] = [];
    signals.onCrdtSignal((seq) => heard.push(seq));
    for (const text of ['data: {"seq": 1, "crdtSeq": 4}', 'data: {"seq": 1, "crdtSeq": 4}', 'data: {"seq": 1, "crdtSeq": 6}']) phone.engine.handleStreamChunk(text);
    expect(heard).toEqual([4, 6]);
    expect(signals.crdtSignalSupported()).toBe(true);
  });
});
