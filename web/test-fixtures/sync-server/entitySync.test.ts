import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { chatRecord, remove, upsert, workspaceRecord, type Change } from "./entityRecords";
import { startSyncServer, type AuthResult, type SyncServerProcess } from "./startSyncServer.js";

let server: SyncServerProcess;
let alice: AuthResult;
let workspaceId: string;

beforeAll(async () => {
  server = await startSyncServer();
  alice = await server.createUser("alice");
});

afterAll(async () => {
  await server.stop();
});

beforeEach(async () => {
  await server.control("DELETE", "/faults");
  workspaceId = randomUUID();
  const answer = await push(alice, [upsert("workspace", workspaceRecord(workspaceId))]);
  expect(answer.status).toBe(200);
});

function push(account: AuthResult, changes: Change[]) {
  return server.api("POST", "/v3/sync/push", { token: account.accessToken, deviceId: "device-a", body: { deviceId: "device-a", changes } });
}

function pull(account: AuthResult, cursor: number, limit = 200) {
  return server.api("GET", `/v3/sync/pull?cursor=${cursor}&limit=${limit}`, { token: account.accessToken });
}

async function entityRows() {
  return (await server.control("GET", "/state")).entities;
}

describe("push and pull", () => {
  it("creates entities with revisions and pulls them page by page", async () => {
    const chatId = randomUUID();
    const answer = await push(alice, [upsert("chat", chatRecord(chatId, workspaceId, { title: "第一篇" }))]);
    expect(answer.json.results).toEqual([
      expect.objectContaining({ entityType: "chat", entityId: chatId, rev: 1, entity: expect.objectContaining({ title: "第一篇", workspaceId }) }),
    ]);
    const update = await push(alice, [upsert("chat", chatRecord(chatId, workspaceId, { title: "改名" }), 1)]);
    expect(update.json.results[0]).toMatchObject({ rev: 2, entity: { title: "改名" } });
    expect(update.json.results[0].conflicts).toBeUndefined();

    const all = await pull(alice, 0);
    const mine = all.json.events.filter((event: { workspaceId: string }) => event.workspaceId === workspaceId);
    expect(mine.map((event: { entityType: string; rev: number }) => [event.entityType, event.rev])).toEqual([
      ["workspace", 1],
      ["chat", 1],
      ["chat", 2],
    ]);
    expect(mine[0].entity).toMatchObject({ id: workspaceId, ownerId: alice.user.id, kind: "personal" });
    expect(all.json.hasMore).toBe(false);

    const pages: number[][] = [];
    let cursor = 0;
    for (let round = 0; round < 20; round += 1) {
      const page = await pull(alice, cursor, 2);
      pages.push(page.json.events.map((event: { seq: number }) => event.seq));
      cursor = page.json.nextCursor;
      if (!page.json.hasMore) break;
    }
    expect(pages.flat()).toEqual(all.json.events.map((event: { seq: number }) => event.seq));
    expect(cursor).toBe(all.json.nextCursor);
    expect((await pull(alice, cursor)).json).toEqual({ events: [], nextCursor: cursor, hasMore: false });
  });

  it("keeps other users' workspaces out of a pull", async () => {
    const bob = await server.createUser(`bob_${randomUUID().slice(0, 8)}`);
    const { json } = await pull(bob, 0);
    expect(json.events).toEqual([]);
    expect(json.nextCursor).toBeGreaterThan(0);
  });

  it("merges a push on an older base field by field and keeps the server's side of a field both changed", async () => {
    const chatId = randomUUID();
    await push(alice, [upsert("chat", chatRecord(chatId, workspaceId, { title: "原题", description: "原述", sortOrder: 10, updatedAt: 1000 }))]);
    await push(alice, [upsert("chat", chatRecord(chatId, workspaceId, { title: "甲改题", description: "原述", sortOrder: 5, updatedAt: 3000 }), 1)]);
    const late = await push(alice, [
      upsert("chat", chatRecord(chatId, workspaceId, { title: "乙改题", description: "乙改述", sortOrder: 8, updatedAt: 2000, workspaceId: "elsewhere" }), 1),
    ]);
    const [result] = late.json.results;
    expect(result.rev).toBe(3);
    expect(result.entity).toMatchObject({ title: "甲改题", description: "乙改述", sortOrder: 5, updatedAt: 3000, workspaceId });
    expect(result.conflicts).toEqual([{ field: "title", base: "原题", mine: "乙改题", theirs: "甲改题", resolution: "theirs" }]);
  });

  it("answers a change id seen before with its first answer", async () => {
    const change = upsert("chat", chatRecord(randomUUID(), workspaceId));
    const first = await push(alice, [change]);
    const again = await push(alice, [change]);
    expect(again.json).toEqual(first.json);
    const rows = (await entityRows()).filter((row: { entityId: string }) => row.entityId === change.entityId);
    expect(rows.map((row: { rev: number }) => row.rev)).toEqual([1]);
  });

  it("deletes with a tombstone and drops deleted notes from the bootstrap", async () => {
    const kept = randomUUID();
    const gone = randomUUID();
    await push(alice, [upsert("chat", chatRecord(kept, workspaceId)), upsert("chat", chatRecord(gone, workspaceId))]);
    const deletion = await push(alice, [remove("chat", gone, 1, 7000)]);
    expect(deletion.json.results[0]).toMatchObject({ rev: 2, entity: { deletedAt: 7000, updatedAt: 7000 } });
    expect((await push(alice, [remove("chat", randomUUID(), 0)])).json.results[0].rev).toBeUndefined();

    const snapshot = await server.api("GET", `/v3/workspaces/${workspaceId}/bootstrap`, { token: alice.accessToken });
    expect(snapshot.json.workspaces).toEqual([expect.objectContaining({ id: workspaceId, rev: 1 })]);
    expect(snapshot.json.chats.map((chat: { id: string; rev: number }) => [chat.id, chat.rev])).toEqual([[kept, 1]]);
    expect(snapshot.json.audios).toEqual([]);
    const added = randomUUID();
    await push(alice, [upsert("chat", chatRecord(added, workspaceId))]);
    const again = await server.api("GET", `/v3/workspaces/${workspaceId}/bootstrap`, { token: alice.accessToken });
    expect(again.json.chats.map((chat: { id: string }) => chat.id).sort()).toEqual([kept, added].sort());
    const stranger = await server.createUser(`eve_${randomUUID().slice(0, 8)}`);
    const refused = await server.api("GET", `/v3/workspaces/${workspaceId}/bootstrap`, { token: stranger.accessToken });
    expect([refused.status, refused.json.error.code]).toEqual([403, "FORBIDDEN"]);
  });

  it("refuses a bad push whole, with the code and details the client acts on", async () => {
    const chatId = randomUUID();
    await push(alice, [upsert("chat", chatRecord(chatId, workspaceId))]);
    const sha = "a".repeat(64);
    const audio = { id: randomUUID(), workspaceId, blobSha256: sha, contentType: "audio/webm", sizeBytes: 10, durationMs: 1000, transcriptStatus: "none", createdAt: 1, updatedAt: 1, deletedAt: null };
    const stranger = await server.createUser(`mallory_${randomUUID().slice(0, 8)}`);
    const ahead = upsert("chat", chatRecord(chatId, workspaceId), 5);
    const reuse = upsert("chat", chatRecord(chatId, workspaceId), 0);
    const unknownKind = { ...upsert("message", { id: "m1" }) };
    const orphan = upsert("chat", chatRecord(randomUUID(), "no-such-workspace"));
    const clip = upsert("audio_record", audio);
    const cases: { account?: AuthResult; changes: unknown[]; status: number; code: string; details?: object }[] = [
      { changes: [ahead], status: 409, code: "BATCH_ORDER_INVALID", details: { changeId: ahead.changeId, entityType: "chat", entityId: chatId, currentRev: 1 } },
      { changes: [reuse], status: 409, code: "ID_REUSE_REJECTED", details: { changeId: reuse.changeId, currentRev: 1 } },
      { changes: [unknownKind], status: 400, code: "SCHEMA_VIOLATION", details: { changeId: unknownKind.changeId, field: "entityType" } },
      { changes: [{ ...upsert("chat", chatRecord("x", workspaceId)), entity: undefined }], status: 400, code: "SCHEMA_VIOLATION" },
      { changes: [{ ...upsert("chat", chatRecord("x", workspaceId)), baseRev: "1" }], status: 400, code: "SCHEMA_VIOLATION" },
      { changes: ["not a change"], status: 400, code: "SCHEMA_VIOLATION" },
      { changes: [orphan], status: 409, code: "PARENT_NOT_FOUND", details: { changeId: orphan.changeId } },
      { changes: [clip], status: 409, code: "BLOB_NOT_UPLOADED", details: { changeId: clip.changeId, shas: [sha] } },
      { account: stranger, changes: [upsert("chat", chatRecord(randomUUID(), workspaceId))], status: 403, code: "FORBIDDEN", details: { workspaceId } },
    ];
    for (const { account = alice, changes, status, code, details } of cases) {
      const before = await entityRows();
      const answer = await server.api("POST", "/v3/sync/push", {
        token: account.accessToken,
        body: { deviceId: "device-a", changes: [upsert("chat", chatRecord(randomUUID(), workspaceId)), ...changes] },
      });
      expect([answer.status, answer.json.error.code], code).toEqual([status, code]);
      if (details) expect(answer.json.error.details).toMatchObject(details);
      expect(await entityRows()).toEqual(before);
    }
    expect((await server.api("POST", "/v3/sync/push", { token: alice.accessToken, body: { changes: "all" } })).json.error.code).toBe("SCHEMA_VIOLATION");
  });

  it("refuses a batch above the limit set with 413", async () => {
    await server.control("PUT", "/settings", { maxPushChanges: 2 });
    const changes = [1, 2, 3].map(() => upsert("chat", chatRecord(randomUUID(), workspaceId)));
    const answer = await push(alice, changes);
    expect([answer.status, answer.json.error.code, answer.json.error.details]).toEqual([413, "BATCH_TOO_LARGE", { limit: 2, count: 3 }]);
    expect((await push(alice, changes.slice(0, 2))).status).toBe(200);
    await server.control("PUT", "/settings", { maxPushChanges: 500 });
  });

  it("answers CURSOR_EXPIRED after compaction, naming the workspaces to fetch again", async () => {
    const before = (await pull(alice, 0)).json.nextCursor;
    const { oldestSeq } = await server.control("POST", "/compact", {});
    expect(oldestSeq).toBe(before + 1);
    const expired = await pull(alice, 0);
    expect([expired.status, expired.json.error.code]).toEqual([410, "CURSOR_EXPIRED"]);
    expect(expired.json.error.details).toEqual({ oldestSeq, workspaceIds: expect.arrayContaining([workspaceId]) });
    expect((await pull(alice, oldestSeq - 1)).json).toEqual({ events: [], nextCursor: before, hasMore: false });
    await push(alice, [upsert("chat", chatRecord(randomUUID(), workspaceId))]);
    expect((await pull(alice, oldestSeq - 1)).json.events).toHaveLength(1);
  });

  it("acknowledges a device's cursor", async () => {
    await server.api("POST", "/v3/auth/device/register", { token: alice.accessToken, body: { deviceId: "device-a", platform: "web", label: "a" } });
    const answer = await server.api("POST", "/v3/sync/ack", { token: alice.accessToken, body: { deviceId: "device-a", cursor: 3 } });
    expect(answer.json).toEqual({ deviceId: "device-a", cursor: 3 });
    const { devices } = await server.control("GET", "/state");
    expect(devices.find((device: { deviceId: string }) => device.deviceId === "device-a").ackCursor).toBeGreaterThanOrEqual(3);
    expect((await server.api("POST", "/v3/sync/ack", { token: alice.accessToken, body: { deviceId: "device-a" } })).status).toBe(400);
  });

  it("writes as a named user and device through the control interface", async () => {
    const chatId = randomUUID();
    const answer = await server.control("POST", "/as/alice/push", { deviceId: "third-device", changes: [upsert("chat", chatRecord(chatId, workspaceId))] });
    expect(answer.results[0]).toMatchObject({ entityId: chatId, rev: 1 });
  });
});

describe("a server killed during a push", () => {
  it("holds the push whole or not at all after the restart", async () => {
    const lost = [upsert("chat", chatRecord(randomUUID(), workspaceId)), upsert("chat", chatRecord(randomUUID(), workspaceId))];
    await server.control("POST", "/faults", { path: "/v3/sync/push", kind: "delay", ms: 10_000 });
    const pending = push(alice, lost).catch((error) => error);
    await new Promise((resolve) => setTimeout(resolve, 200));
    await server.restart();
    expect(await pending).toBeInstanceOf(Error);

    const kept = [upsert("chat", chatRecord(randomUUID(), workspaceId)), upsert("chat", chatRecord(randomUUID(), workspaceId))];
    await server.control("POST", "/faults", { path: "/v3/sync/push", kind: "exit-after-commit" });
    expect(await push(alice, kept).catch((error) => error)).toBeInstanceOf(Error);
    await server.restart();

    const ids = (await entityRows()).map((row: { entityId: string }) => row.entityId);
    expect(lost.filter((change) => ids.includes(change.entityId))).toEqual([]);
    expect(kept.filter((change) => ids.includes(change.entityId))).toEqual(kept);
    const resent = await push(alice, kept);
    expect(resent.json.results.map((result: { rev: number }) => result.rev)).toEqual([1, 1]);
  });
});
