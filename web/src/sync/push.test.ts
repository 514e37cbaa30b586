import { describe, expect, it, vi } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { outboxOf as outbox, serverEntity as entityOnServer, type EngineDevice as Device } from "./testing/engineDevice";
import { setupSyncTestServer } from "./testing/syncTestServer";

const sync = setupSyncTestServer();
let userCount = 0;

const device = (): Promise<Device> => sync.device(`push_${++userCount}`);

const fault = (spec: Record<string, unknown>) => sync.server.control("POST", "/faults", { method: "POST", path: "/v3/sync/push", ...spec });

async function withWorkspace(phone: Device, notes = 0) {
  const workspaceId = `ws-${userCount}`;
  await phone.store.addWorkspace({ id: workspaceId, name: "空间", createdAt: 1000, updatedAt: 1000 });
  const noteIds: string[] = [];
  for (let i = 0; i < notes; i++) {
    const id = `note-${userCount}-${i}`;
    await phone.store.addChat({ id, workspaceId, title: `笔记${i}`, createdAt: 1000 + i, updatedAt: 1000 + i } as never);
    noteIds.push(id);
  }
  return { workspaceId, noteIds };
}

const serverEntity = (kind: string, id: string) => entityOnServer(sync.server, kind, id);

describe("push sends the outbox", () => {
  it("sends each entity's record as it is when sent, workspaces first, and writes the server's answer in", async () => {
    const phone = await device();
    const { workspaceId, noteIds } = await withWorkspace(phone, 2);
    await phone.store.updateChat(noteIds[0], { title: "第一次" });
    await phone.store.updateChat(noteIds[0], { title: "第二次" });
    expect((await outbox(phone)).map((row) => row.entityId)).toEqual([workspaceId, ...noteIds]);

    const since = await lastRequestSeq(sync.server);
    await phone.engine.sync();

    expect(await outbox(phone)).toEqual([]);
    const pushes = (await requestsSince(sync.server, since)).filter((entry) => entry.path === "/v3/sync/push");
    expect(pushes).toHaveLength(1);
    expect((await serverEntity("chat", noteIds[0]))?.record).toMatchObject({ title: "第二次", workspaceId });
    const [note] = await phone.sql<{ serverRev: number; lastServerSnapshot: string }>("SELECT serverRev, lastServerSnapshot FROM chats WHERE id = ?", [noteIds[0]]);
    expect(note.serverRev).toBeGreaterThan(0);
    expect(JSON.parse(note.lastServerSnapshot)).toMatchObject({ id: noteIds[0], title: "第二次" });
    expect((await phone.sql("SELECT key FROM sync_state WHERE key IN ('lastSyncAt', 'lastSuccessAt') ORDER BY key")).length).toBe(2);
  });

  it("sends a delete with the server revision, an upsert whose row is gone as a delete, and drops retired rows", async () => {
    const phone = await device();
    const { noteIds } = await withWorkspace(phone, 2);
    await phone.run("INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt) VALUES ('old', 'message', 'm1', 'upsert', 1)");
    const warn = vi.spyOn(console, "warn");
    await phone.engine.sync();
    const rev = (await serverEntity("chat", noteIds[0]))!.rev;
    await phone.store.deleteChat(noteIds[0]);
    await phone.store.updateChat(noteIds[1], { title: "改" });
    await phone.run("DELETE FROM chats WHERE id = ?", [noteIds[1]]);
    expect((await outbox(phone)).find((row) => row.entityId === noteIds[0])).toMatchObject({ operation: "delete", baseRev: rev });

    await phone.engine.sync();

    expect(await outbox(phone)).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[SyncEngine] 丢弃 1 条已下线的 message 变更（v3 没有该实体，正文在 CRDT 里）");
    expect((await serverEntity("chat", noteIds[0]))?.record.deletedAt).toEqual(expect.any(Number));
    expect((await serverEntity("chat", noteIds[1]))?.record.deletedAt).toEqual(expect.any(Number));
  });

  it("a result under the row's change id that names another entity leaves the row and its entity as they were", async () => {
    const phone = await device();
    const { workspaceId, noteIds } = await withWorkspace(phone, 2);
    await phone.engine.sync();
    await phone.store.updateChat(noteIds[0], { title: "本机改的" });
    const [row] = await outbox(phone);
    const other = { id: noteIds[1], workspaceId, title: "别的笔记", createdAt: 1, updatedAt: 9 };
    const results = [{ changeId: row.changeId, entityType: "chat", entityId: noteIds[1], rev: 7, entity: other }];
    await fault({ kind: "raw", status: 200, contentType: "application/json", body: JSON.stringify({ results }) });
    await phone.engine.push();
    expect(await phone.sql("SELECT id, title FROM chats ORDER BY id")).toEqual([
      { id: noteIds[0], title: "本机改的" },
      { id: noteIds[1], title: "笔记1" },
    ]);
    expect(await outbox(phone)).toMatchObject([{ changeId: row.changeId, entityId: noteIds[0] }]);
    await phone.engine.push();
    expect(await outbox(phone)).toEqual([]);
    expect((await serverEntity("chat", noteIds[0]))?.record.title).toBe("本机改的");
  });

  it("sends 500 of 501 rows, oldest first by kind", async () => {
    const phone = await device();
    const { workspaceId } = await withWorkspace(phone);
    await phone.engine.sync();
    const rows = Array.from({ length: 501 }, (_, i) => [`bulk-${i}`, 5000 - i]);
    await phone.run(
      `INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt) SELECT value ->> '$[0]', ?, 't', 1, 1 FROM json_each(?)`,
      [workspaceId, JSON.stringify(rows)],
    );
    await phone.run(
      `INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt) SELECT 'c-' || (value ->> '$[0]'), 'chat', value ->> '$[0]', 'upsert', value ->> '$[1]' FROM json_each(?)`,
      [JSON.stringify(rows)],
    );
    await phone.engine.push();
    expect((await outbox(phone)).map((row) => row.entityId)).toEqual(["bulk-0"]);
  });
});

describe("push failures", () => {
  it("splits a batch too large: 5 rows go as 3 and 2; a single row too large is quarantined", async () => {
    const phone = await device();
    await withWorkspace(phone, 4);
    const since = await lastRequestSeq(sync.server);
    await fault({ kind: "status", status: 413 });
    await phone.engine.push();
    const sizes = (await requestsSince(sync.server, since)).filter((entry) => entry.path === "/v3/sync/push").map((entry) => entry.status);
    expect(sizes).toEqual([413, 200, 200]);
    expect(await outbox(phone)).toEqual([]);

    await phone.store.updateChat(`note-${userCount}-0`, { title: "大" });
    await fault({ kind: "status", status: 413 });
    await phone.engine.sync();
    expect(await outbox(phone)).toMatchObject([{ quarantined: 1 }]);
    expect((await outbox(phone))[0].lastError).toMatch(/^BATCH_TOO_LARGE · HTTP 413/);
    expect(phone.engine.lastRunError).toMatchObject({ code: "BATCH_TOO_LARGE" });
  });

  it("a 400 naming one change quarantines that row alone and pushes the rest again after a second", async () => {
    const phone = await device();
    const { noteIds } = await withWorkspace(phone, 2);
    const named = (await outbox(phone)).find((row) => row.entityId === noteIds[0])!.changeId;
    const warn = vi.spyOn(console, "warn");
    await fault({ kind: "status", status: 400, code: "SCHEMA_VIOLATION", message: "坏", details: { changeId: named } });
    await phone.engine.push();
    expect(warn).toHaveBeenCalledWith(`[SyncEngine] push 400 点名 ${named}，只隔离该行，其余 2 行稍后重推`);
    expect((await outbox(phone)).map((row) => [row.entityId, row.quarantined, row.lastError])).toEqual([
      [`ws-${userCount}`, 0, null],
      [noteIds[0], 1, "SCHEMA_VIOLATION · HTTP 400 · 坏"],
      [noteIds[1], 0, null],
    ]);
    expect(phone.engine.pushTimer).not.toBeNull();
    const asked = Date.now();
    await vi.waitFor(async () => expect((await outbox(phone)).map((row) => row.entityId)).toEqual([noteIds[0]]), { timeout: 5000, interval: 50 });
    expect(Date.now() - asked).toBeGreaterThanOrEqual(900);
  });

  it.each([
    ["a 400 naming no row", { kind: "status", status: 400, code: "SCHEMA_VIOLATION", message: "坏" }, { quarantined: 1, retryCount: 0 }],
    ["an expired sign-in (401, no code)", { kind: "status", status: 401, code: "TOKEN_EXPIRED", message: "过期", times: 2 }, { quarantined: 1, retryCount: 0 }],
    ["a 500", { kind: "status", status: 500 }, { quarantined: 0, retryCount: 1 }],
    ["a dropped connection", { kind: "drop" }, { quarantined: 0, retryCount: 1 }],
    ["a 429 without a wait", { kind: "status", status: 429 }, { quarantined: 0, retryCount: 0 }],
  ])("%s", async (_name, spec, expected) => {
    const phone = await device();
    await withWorkspace(phone, 1);
    await fault(spec);
    await phone.engine.push();
    for (const row of await outbox(phone)) expect(row).toMatchObject(expected);
    expect(phone.engine.lastRunError).not.toBeNull();
    expect(phone.engine.pushTimer).toBeNull();
  });

  it("the tenth counted failure quarantines the row", async () => {
    const phone = await device();
    await withWorkspace(phone);
    await phone.run("UPDATE sync_outbox_v2 SET retryCount = 9");
    await fault({ kind: "status", status: 503, message: "忙" });
    await phone.engine.push();
    expect(await outbox(phone)).toMatchObject([{ retryCount: 10, quarantined: 1, lastError: "INTERNAL · HTTP 503 · 忙" }]);
  });

  it.each([
    [2, undefined, 2000],
    [2, "RATE_LIMITED", 2000],
    [900, undefined, 300_000],
  ])("a 429 asking for %i s (code %s) waits %i ms and leaves the rows", async (seconds, code, delay) => {
    const phone = await device();
    await withWorkspace(phone);
    const timeouts = vi.spyOn(globalThis, "setTimeout");
    await fault({ kind: "status", status: 429, retryAfter: seconds, ...(code ? { code } : {}) });
    await phone.engine.push();
    expect(await outbox(phone)).toMatchObject([{ retryCount: 0, quarantined: 0 }]);
    expect(timeouts.mock.calls.map((call) => call[1])).toContain(delay);
    expect(phone.engine.pushTimer).not.toBeNull();
    clearTimeout(phone.engine.pushTimer!);
  });

  it("a 403 READ_ONLY makes the workspace a viewer's and counts the rows; without a code it loses access", async () => {
    const phone = await device();
    const { workspaceId } = await withWorkspace(phone, 1);
    await fault({ kind: "status", status: 403, code: "READ_ONLY", details: { workspaceId } });
    await phone.engine.push();
    expect(await phone.sql("SELECT role, noAccessAt FROM workspaces")).toEqual([{ role: "viewer", noAccessAt: null }]);
    expect(await outbox(phone)).toMatchObject([{ retryCount: 1, quarantined: 0 }, { retryCount: 1, quarantined: 0 }]);
    expect(phone.engine.lastRunError).toBeNull();

    await fault({ kind: "status", status: 403, code: "FORBIDDEN", details: { workspaceId } });
    const since = await lastRequestSeq(sync.server);
    await phone.engine.push();
    expect(await phone.engine.listNoAccessWorkspaces()).toEqual([workspaceId]);
    expect(await outbox(phone)).toMatchObject([{ noAccess: 1 }, { noAccess: 1 }]);
    await phone.engine.push();
    expect((await requestsSince(sync.server, since)).filter((entry) => entry.path === "/v3/sync/push")).toHaveLength(1);

    await phone.engine.clearWorkspaceNoAccess(workspaceId);
    await phone.engine.push();
    expect(await outbox(phone)).toEqual([]);
  });

  it("a 403 that names no local workspace quarantines the batch without an error text", async () => {
    const phone = await device();
    await phone.run("INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt) VALUES ('x', 'chat', 'gone', 'upsert', 1)");
    await fault({ kind: "status", status: 403 });
    await phone.engine.push();
    expect(await outbox(phone)).toMatchObject([{ quarantined: 1, lastError: null }]);
  });

  it("an out-of-date base revision is repaired from the answer and sent again, at most five times", async () => {
    const phone = await device();
    const { workspaceId } = await withWorkspace(phone);
    await fault({ kind: "status", status: 409, code: "BATCH_ORDER_INVALID", details: { entityType: "workspace", entityId: workspaceId, currentRev: 7 } });
    const since = await lastRequestSeq(sync.server);
    await phone.engine.push();
    const log = (await requestsSince(sync.server, since)).filter((entry) => entry.path === "/v3/sync/push");
    expect(log.map((entry) => entry.status)).toEqual([409, expect.any(Number)]);

    await phone.store.updateWorkspace(workspaceId, { name: "再改" });
    for (let i = 0; i < 7; i++) {
      await fault({ kind: "status", status: 409, code: "ID_REUSE_REJECTED", details: { entityType: "workspace", entityId: workspaceId, currentRev: 100 + i } });
    }
    const again = await lastRequestSeq(sync.server);
    await phone.engine.push();
    expect((await requestsSince(sync.server, again)).filter((entry) => entry.path === "/v3/sync/push")).toHaveLength(6);
    expect(await outbox(phone)).toMatchObject([{ baseRev: 104, quarantined: 1 }]);
    await sync.server.control("DELETE", "/faults");
  });

  it("missing media is uploaded again and pushed after 2 s, but not twice for the same hashes", async () => {
    const phone = await device();
    await withWorkspace(phone);
    const sha = "b".repeat(64);
    const asked: string[][] = [];
    const { registerBlobReupload } = await phone.load<typeof import("./blobReupload")>("sync/blobReupload");
    registerBlobReupload(async (shas) => {
      asked.push([...shas]);
      return 1;
    });
    const timeouts = vi.spyOn(globalThis, "setTimeout");
    await phone.run("UPDATE sync_outbox_v2 SET retryCount = 3");
    await fault({ kind: "status", status: 409, code: "BLOB_NOT_UPLOADED", details: { shas: [sha, "short"] }, times: 2 });
    await phone.engine.push();
    expect(await outbox(phone)).toMatchObject([{ retryCount: 0, quarantined: 0 }]);
    expect(timeouts.mock.calls.map((call) => call[1])).toContain(2000);
    clearTimeout(phone.engine.pushTimer!);
    await phone.engine.push();
    expect(asked).toEqual([[sha]]);
    expect(await outbox(phone)).toMatchObject([{ quarantined: 1 }]);
  });

  it("missing media with no local copy is a permanent failure", async () => {
    const phone = await device();
    await withWorkspace(phone);
    await fault({ kind: "status", status: 409, code: "BLOB_NOT_UPLOADED", details: { shas: ["a".repeat(64)] } });
    await phone.engine.push();
    expect(await outbox(phone)).toMatchObject([{ quarantined: 1 }]);
  });
});

describe("a change made while its push is out", () => {
  it.each([
    ["an update", async (phone: Device, id: string) => phone.store.updateChat(id, { title: "更新的" }), { title: "更新的", deletedAt: null }, "upsert"],
    ["a delete", async (phone: Device, id: string) => phone.store.deleteChat(id), { deletedAt: expect.any(Number) }, "delete"],
  ])("%s stays and is sent next", { timeout: 20000 }, async (_name, change, expected, operation) => {
    const phone = await device();
    const { noteIds } = await withWorkspace(phone, 1);
    await phone.engine.sync();
    await phone.store.updateChat(noteIds[0], { title: "旧的" });
    await fault({ kind: "delay", ms: 400 });
    const pushing = phone.engine.push();
    await new Promise((resolve) => setTimeout(resolve, 150));
    await change(phone, noteIds[0]);
    await pushing;

    const [row] = await outbox(phone);
    expect(row).toMatchObject({ operation, entityId: noteIds[0] });
    const sentRev = (await serverEntity("chat", noteIds[0]))!.rev;
    expect(row.baseRev).toBe(sentRev);
    expect((await phone.sql("SELECT title, deletedAt FROM chats"))[0]).toMatchObject(operation === "upsert" ? { title: "更新的" } : { title: "旧的" });

    await phone.engine.push();
    expect(await outbox(phone)).toEqual([]);
    expect((await serverEntity("chat", noteIds[0]))?.record).toMatchObject(expected);
  });
});
