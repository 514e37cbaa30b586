import { beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { AuthResult } from "../../../test-fixtures/sync-server/startSyncServer.js";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";
import { lastRequestSeq, requestsSince } from "../../testing/requestLog";
import { openSyncDevice, type SyncDevice } from "../../testing/syncDevice";

type WiringModule = typeof import("../../appWiring");
type LocalStoreModule = typeof import("../../store/localStore");
type DatabaseModule = typeof import("../../store/database");
type OpenNoteDocsModule = typeof import("./openNoteDocs");
type ExchangeModule = typeof import("./noteDocExchange");
type RefreshModule = typeof import("./noteDocRefresh");
type MessageOpsModule = typeof import("./messageOps");
type DeletedModule = typeof import("./deletedWithEdits");
type DiagModule = typeof import("./diagEvents");
type SnapshotSavesModule = typeof import("./snapshotSaves");
type DocToMessagesModule = typeof import("../content/docToMessages");
type EngineModule = typeof import("../../sync/syncEngine");
type TokenStoreModule = typeof import("../../sync/api/tokenStore");
type CompleteSignInModule = typeof import("../../accounts/completeSignIn");

interface NoteDevice {
  sync: SyncDevice;
  docs: OpenNoteDocsModule;
  exchange: ExchangeModule;
  refresh: RefreshModule;
  messages: MessageOpsModule;
  deleted: DeletedModule;
  diag: DiagModule;
  read: DocToMessagesModule;
  sql<T = Record<string, unknown>>(query: string, params?: unknown[]): Promise<T[]>;
}

const testServer = setupSyncTestServer();
let account: AuthResult;
let noteCount = 0;

beforeAll(async () => {
  account = await testServer.server.createUser("writer");
});

// A device of the user, wired as the program wires itself, holding the notes given.
async function noteDevice(chatIds: string[], options: { path?: string; signedIn?: boolean } = {}): Promise<NoteDevice> {
  const sync = testServer.track(await openSyncDevice(testServer.server, { account: options.signedIn === false ? undefined : account, path: options.path }));
  (await sync.load<WiringModule>("appWiring")).wireApp();
  const store = await sync.load<LocalStoreModule>("store/localStore");
  if (!options.path) {
    await store.addWorkspace({ id: "w1", name: "w", createdAt: 1, updatedAt: 1 });
    for (const id of chatIds) await store.addChat({ id, workspaceId: "w1", title: id, createdAt: 1, updatedAt: 1 });
  }
  const { getDatabase } = await sync.load<DatabaseModule>("store/database");
  return {
    sync,
    docs: await sync.load<OpenNoteDocsModule>("documents/crdt/openNoteDocs"),
    exchange: await sync.load<ExchangeModule>("documents/crdt/noteDocExchange"),
    refresh: await sync.load<RefreshModule>("documents/crdt/noteDocRefresh"),
    messages: await sync.load<MessageOpsModule>("documents/crdt/messageOps"),
    deleted: await sync.load<DeletedModule>("documents/crdt/deletedWithEdits"),
    diag: await sync.load<DiagModule>("documents/crdt/diagEvents"),
    read: await sync.load<DocToMessagesModule>("documents/content/docToMessages"),
    sql: async (query, params = []) => (await getDatabase()).getAllAsync(query, params as never),
  };
}

const newNote = () => `note-${++noteCount}`;

// Journal rows written straight into the device's table: `count` real
// updates, oldest first, not yet acknowledged.
async function journalRows(device: NoteDevice, chatId: string, count: number): Promise<string[]> {
  const source = new Y.Doc();
  const updates: Uint8Array[] = [];
  source.on("update", (update: Uint8Array) => updates.push(update));
  for (let i = 0; i < count; i++) source.getMap("journal-test").set(`k${i}`, i);
  const ids = updates.map((_, i) => `${chatId}-row-${String(i).padStart(4, "0")}`);
  const { getDatabase } = await device.sync.load<DatabaseModule>("store/database");
  const db = await getDatabase();
  await db.withTransactionAsync(async (tx) => {
    for (const [i, update] of updates.entries()) {
      await tx.runAsync("INSERT INTO crdt_updates (id, chatId, seq, payload, createdAt, origin) VALUES (?, ?, NULL, ?, ?, 'local')", [
        ids[i],
        chatId,
        update,
        1000 + i,
      ]);
    }
  });
  return ids;
}

async function pushBatches(since: number, chatId: string): Promise<number[]> {
  const log = await requestsSince(testServer.server, since);
  return log.filter((entry) => entry.method === "POST" && entry.path === `/v3/crdt/${chatId}/updates`).map((entry) => entry.status);
}

async function unacknowledged(device: NoteDevice, chatId: string): Promise<number> {
  const [row] = await device.sql<{ n: number }>("SELECT COUNT(*) AS n FROM crdt_updates WHERE chatId = ? AND seq IS NULL", [chatId]);
  return row.n;
}

async function serverUpdateIds(chatId: string): Promise<string[]> {
  const answer = await testServer.server.api("GET", `/v3/crdt/${chatId}/updates?after=0&limit=1000&schemaVersion=6`, { token: account.accessToken });
  return answer.json.updates.map((update: { updateId: string }) => update.updateId);
}

describe("pushing a note's journal", { timeout: 30_000 }, () => {
  it.each([
    [120, 3],
    [100, 2],
    [0, 0],
  ])("sends %i rows oldest first in batches of at most 50 (%i requests) and stores each acknowledgement", async (rows, requests) => {
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    const ids = await journalRows(phone, chatId, rows);
    const since = await lastRequestSeq(testServer.server);
    expect(await phone.exchange.pushNoteUpdates(chatId)).toBe(rows);
    expect(await pushBatches(since, chatId)).toEqual(Array(requests).fill(200));
    expect(await unacknowledged(phone, chatId)).toBe(0);
    expect(rows === 0 ? [] : await serverUpdateIds(chatId)).toEqual(ids);
  });

  it("stops when a full batch gains no acknowledgement, keeping the rows for the next trigger", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    await journalRows(phone, chatId, 60);
    await testServer.server.control("POST", "/faults", { method: "POST", path: `/v3/crdt/${chatId}/updates`, kind: "raw", body: '{"acks":[]}', times: 5 });
    const since = await lastRequestSeq(testServer.server);
    expect(await phone.exchange.pushNoteUpdates(chatId)).toBe(0);
    expect(await pushBatches(since, chatId)).toEqual([200]);
    expect(await unacknowledged(phone, chatId)).toBe(60);
  });

  it("keeps a note the server deleted on the deleted-with-edits list, with its rows, while other notes push", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const [gone, kept] = [newNote(), newNote()];
    const phone = await noteDevice([gone, kept]);
    await journalRows(phone, gone, 3);
    await journalRows(phone, kept, 2);
    await testServer.server.control("POST", "/faults", { method: "POST", path: `/v3/crdt/${gone}/updates`, kind: "status", status: 410, code: "ENTITY_DELETED" });
    expect(await phone.exchange.flushAllNoteUpdates()).toBe(2);
    expect(phone.deleted.isDeletedWithEdits(gone)).toBe(true);
    expect(await unacknowledged(phone, gone)).toBe(3);
    const since = await lastRequestSeq(testServer.server);
    expect(await phone.exchange.pushNoteUpdates(gone)).toBe(0);
    expect(await pushBatches(since, gone)).toEqual([]);
    expect(phone.exchange.crdtPushFailedSinceFlush()).toBe(false);
  });

  it("remembers a failed push for the flush timer and the diagnostic log, until a flush starts", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    await journalRows(phone, chatId, 1);
    await testServer.server.control("POST", "/faults", { method: "POST", path: `/v3/crdt/${chatId}/updates`, kind: "status", status: 503 });
    expect(await phone.exchange.pushNoteUpdatesQuietly(chatId)).toBe(0);
    expect(phone.exchange.crdtPushFailedSinceFlush()).toBe(true);
    expect(phone.diag.readDiagEvents()).toEqual([
      { code: "crdt.push-failed", subject: chatId, data: { status: 503, message: "服务端故障（503）" }, at: expect.any(Number) },
    ]);
    expect(await phone.exchange.flushAllNoteUpdates()).toBe(1);
    expect(phone.exchange.crdtPushFailedSinceFlush()).toBe(false);
  });

  it("after a switch to another account, keeps the old account's documents unsent, at a flush and at opening", async () => {
    const [leftBehind, kept] = [newNote(), newNote()];
    const phone = await noteDevice([leftBehind]);
    await journalRows(phone, leftBehind, 2);
    const engine = (await phone.sync.load<EngineModule>("sync/syncEngine")).getSyncEngine();
    expect(await engine.adoptAccount(account.user.id, false)).toBe("first");

    const other = await testServer.server.createUser(`switched_${noteCount}`);
    phone.sync.signIn(other);
    await (await phone.sync.load<TokenStoreModule>("sync/api/tokenStore")).reloadTokens();
    expect(await engine.adoptAccount(other.user.id, true)).toBe("switched");
    const store = await phone.sync.load<LocalStoreModule>("store/localStore");
    await store.addWorkspace({ id: "w2", name: "新账号的", createdAt: 1, updatedAt: 1 });
    await store.addChat({ id: kept, workspaceId: "w2", title: kept, createdAt: 1, updatedAt: 1 });
    await journalRows(phone, kept, 1);

    const since = await lastRequestSeq(testServer.server);
    expect(await phone.exchange.flushAllNoteUpdates()).toBe(1);
    expect(await phone.exchange.pushNoteUpdates(leftBehind)).toBe(0);
    await phone.docs.openNoteDoc(leftBehind);
    const sent = (await requestsSince(testServer.server, since)).filter((entry) => entry.method === "POST" && entry.path.startsWith("/v3/crdt/"));
    expect(sent.map((entry) => entry.path)).toEqual([`/v3/crdt/${kept}/updates`]);
    expect(await unacknowledged(phone, leftBehind)).toBe(2);
  });

  it.each([
    ["killed after the commit", { kind: "exit-after-commit" }],
    ["cut off halfway through its answer", { kind: "drop-mid-body" }],
    ["killed while the push waits", { kind: "delay", ms: 5000 }],
  ])("re-sends a push whose server was %s without storing anything twice", async (_, pushFault) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    const ids = await journalRows(phone, chatId, 30);
    await testServer.server.control("POST", "/faults", { method: "POST", path: `/v3/crdt/${chatId}/updates`, ...pushFault });
    const push = phone.exchange.pushNoteUpdatesQuietly(chatId);
    if (pushFault.kind === "delay") {
      await new Promise((resolve) => setTimeout(resolve, 300));
      await testServer.server.restart();
    }
    expect(await push).toBe(0);
    if (pushFault.kind === "exit-after-commit") await testServer.server.restart();
    expect(await unacknowledged(phone, chatId)).toBe(30);
    expect(await phone.exchange.pushNoteUpdates(chatId)).toBe(30);
    expect(await serverUpdateIds(chatId)).toEqual(ids);
  });
});

describe("pulling a note's document", { timeout: 30_000 }, () => {
  it("brings two devices of one user to the same messages", async () => {
    const chatId = newNote();
    const [phone, laptop] = [await noteDevice([chatId]), await noteDevice([chatId])];
    await phone.messages.appendMessageToDoc(chatId, { id: "m1", chatId, role: "user", text: "来自手机", timestamp: 10 });
    await phone.docs.journalSettled(chatId);
    await phone.exchange.pushNoteUpdates(chatId);

    const laptopDoc = await laptop.docs.openNoteDoc(chatId);
    expect(laptop.read.docToMessages(laptopDoc, chatId).map((m) => m.text)).toEqual(["来自手机"]);
    await laptop.messages.appendMessageToDoc(chatId, { id: "m2", chatId, role: "user", text: "来自电脑", timestamp: 20 });
    await laptop.docs.journalSettled(chatId);
    await laptop.exchange.pushNoteUpdates(chatId);

    const applied = await phone.refresh.refreshNoteDoc(chatId);
    expect(applied).toBeGreaterThan(0);
    const phoneDoc = await phone.docs.openNoteDoc(chatId);
    expect(phone.read.docToMessages(phoneDoc, chatId).map((m) => m.text)).toEqual(["来自手机", "来自电脑"]);
    expect(Y.encodeStateVector(phoneDoc)).toEqual(Y.encodeStateVector(laptopDoc));
    expect(phone.diag.readDiagEvents().map((event) => [event.code, event.data])).toEqual([["crdt.incremental-applied", { applied }]]);
  });

  it("uploads a document built from local rows once, and not again after a reload", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const chatId = newNote();
    const offline = await noteDevice([chatId], { signedIn: false });
    const store = await offline.sync.load<LocalStoreModule>("store/localStore");
    await store.addMessage({ id: "b1", chatId, role: "user", text: "离线写的", segments: undefined, timestamp: 5, editedAt: null, status: "read" });
    const path = offline.sync.page.transport.path;
    await offline.docs.openNoteDoc(chatId);

    // The same database, signed in, after a reload.
    const online = await noteDevice([chatId], { path });
    const since = await lastRequestSeq(testServer.server);
    await online.docs.openNoteDoc(chatId);
    const first = await pushBatches(since, chatId);
    expect((await serverUpdateIds(chatId)).length).toBe(1);
    const again = await noteDevice([chatId], { path });
    const reloadSince = await lastRequestSeq(testServer.server);
    await again.docs.openNoteDoc(chatId);
    expect(first).toEqual([200]);
    expect(await pushBatches(reloadSince, chatId)).toEqual([]);
    const reloadedDoc = await again.docs.openNoteDoc(chatId);
    expect(again.read.docToMessages(reloadedDoc, chatId).map((m) => m.text)).toEqual(["离线写的"]);
  });

  it("brings a note written before sign-in, and still open through it, to another device", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const chatId = newNote();
    const phone = await noteDevice([chatId], { signedIn: false });
    const store = await phone.sync.load<LocalStoreModule>("store/localStore");
    // As the chat view sends: the row first, then the document, whose first
    // opening builds it from that row.
    for (const [i, text] of ["登录前第一条", "登录前第二条"].entries()) {
      const message = { id: `early-${i}`, chatId, role: "user" as const, text, timestamp: 10 + i };
      await store.addMessage({ ...message, segments: undefined, editedAt: null, status: null });
      await phone.messages.appendMessageToDoc(chatId, message);
    }
    await phone.docs.journalSettled(chatId);

    const { completeSignIn } = await phone.sync.load<CompleteSignInModule>("accounts/completeSignIn");
    expect(await completeSignIn(account, false)).toBe("first");
    const engine = (await phone.sync.load<EngineModule>("sync/syncEngine")).getSyncEngine();
    await engine.sync();
    engine.stopStream();
    // What the open note page does after each sync run.
    await phone.exchange.pushNoteUpdatesQuietly(chatId);
    await phone.refresh.refreshNoteDoc(chatId);
    const since = await lastRequestSeq(testServer.server);
    await phone.refresh.refreshNoteDoc(chatId);
    expect(await pushBatches(since, chatId)).toEqual([]);

    const laptop = await noteDevice([]);
    await (await laptop.sync.load<EngineModule>("sync/syncEngine")).getSyncEngine().sync();
    const laptopDoc = await laptop.docs.openNoteDoc(chatId);
    expect(laptop.read.docToMessages(laptopDoc, chatId).map((m) => m.text)).toEqual(["登录前第一条", "登录前第二条"]);
  });

  it("hands an open note another device's message when its refresh is a full pull whose history upload fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    const store = await phone.sync.load<LocalStoreModule>("store/localStore");
    // A row the document is built from at its first opening: history only this device holds.
    await store.addMessage({ id: "local-0", chatId, role: "user", text: "本机的", timestamp: 10, segments: undefined, editedAt: null, status: null });
    await testServer.server.control("POST", "/faults", { method: "POST", path: `/v3/crdt/${chatId}/updates`, kind: "status", status: 503, times: 1 });
    const phoneDoc = await phone.docs.openNoteDoc(chatId);

    const laptop = await noteDevice([chatId]);
    await laptop.docs.openNoteDoc(chatId);
    await laptop.messages.appendMessageToDoc(chatId, { id: "laptop-0", chatId, role: "user", text: "另一台写的", timestamp: 20 });
    await laptop.exchange.pushNoteUpdatesQuietly(chatId);

    await testServer.server.control("POST", "/faults", { method: "POST", path: `/v3/crdt/${chatId}/updates`, kind: "status", status: 503, times: 1 });
    expect(await phone.refresh.refreshNoteDoc(chatId)).toBeGreaterThan(0);
    expect(phone.read.docToMessages(phoneDoc, chatId).map((m) => m.text)).toContain("另一台写的");
  });

  it.each([
    { held: "nothing", storedAsReceived: true, texts: ["来自手机", "第二条"] },
    { held: "a message of its own", storedAsReceived: false, texts: ["来自手机", "第二条", "电脑本地"] },
  ])("stores a full pull into a document that held $held, and a reload reads the same document", async ({ storedAsReceived, texts }) => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    await phone.messages.appendMessageToDoc(chatId, { id: "m1", chatId, role: "user", text: "来自手机", timestamp: 10 });
    await phone.messages.appendMessageToDoc(chatId, { id: "m2", chatId, role: "user", text: "第二条", timestamp: 20 });
    await phone.docs.journalSettled(chatId);
    await phone.exchange.pushNoteUpdates(chatId);
    const served = await testServer.server.api("GET", `/v3/crdt/${chatId}/snapshot?schemaVersion=6`, { token: account.accessToken });

    const laptop = await noteDevice([chatId]);
    if (!storedAsReceived) {
      const store = await laptop.sync.load<LocalStoreModule>("store/localStore");
      await store.addMessage({ id: "b1", chatId, role: "user", text: "电脑本地", segments: undefined, timestamp: 30, editedAt: null, status: "read" });
    }
    const since = await lastRequestSeq(testServer.server);
    const doc = await laptop.docs.openNoteDoc(chatId);
    const [row] = await laptop.sql<{ snapshot: string; stateVector: string; lastSeq: number }>(
      "SELECT hex(snapshot) AS snapshot, hex(stateVector) AS stateVector, lastSeq FROM crdt_docs WHERE chatId = ?",
      [chatId],
    );
    const servedHex = Buffer.from(served.json.snapshot, "base64").toString("hex").toUpperCase();
    expect(row.snapshot === servedHex).toBe(storedAsReceived);
    expect(row.stateVector).toBe(Buffer.from(Y.encodeStateVector(doc)).toString("hex").toUpperCase());
    expect(row.lastSeq).toBe(served.json.seq);
    // Only a document with history of its own uploads it.
    expect(await pushBatches(since, chatId)).toEqual(storedAsReceived ? [] : [200]);

    const reloaded = await noteDevice([chatId], { path: laptop.sync.page.transport.path });
    const again = await reloaded.docs.openNoteDoc(chatId);
    const reread = reloaded.read.docToMessages(again, chatId).map((m) => m.text);
    // Messages made apart keep Yjs's order of their writers.
    expect([...reread].sort()).toEqual([...texts].sort());
    expect(reread).toEqual(laptop.read.docToMessages(doc, chatId).map((m) => m.text));
    expect(Y.encodeStateVector(again)).toEqual(Y.encodeStateVector(doc));
  });

  it("saves the snapshot and lastSeq after every full pull, and nothing after an empty incremental one", async () => {
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    const doc = await phone.docs.openNoteDoc(chatId);
    const [afterOpen] = await phone.sql<{ lastSeq: number; updatedAt: number }>("SELECT lastSeq, updatedAt FROM crdt_docs WHERE chatId = ?", [chatId]);
    expect(afterOpen).toEqual({ lastSeq: 0, updatedAt: expect.any(Number) });
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(await phone.exchange.pullNoteUpdates(chatId, doc, false)).toBe(0);
    expect(await phone.sql("SELECT lastSeq, updatedAt FROM crdt_docs WHERE chatId = ?", [chatId])).toEqual([afterOpen]);
  });

  it("moves only lastSeq when an incremental pull brings back what the note already holds", async () => {
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    const doc = await phone.docs.openNoteDoc(chatId);
    await phone.messages.appendMessageToDoc(chatId, { id: "m1", chatId, role: "user", text: "自己写的", timestamp: 10 });
    await phone.docs.journalSettled(chatId);
    await phone.exchange.pushNoteUpdates(chatId);
    // The message's own snapshot save, which would otherwise land some time later.
    await (await phone.sync.load<SnapshotSavesModule>("documents/crdt/snapshotSaves")).flushSnapshotSave(chatId);
    const stored = "SELECT hex(snapshot) AS snapshot, updatedAt, lastSeq FROM crdt_docs WHERE chatId = ?";
    const [before] = await phone.sql<{ snapshot: string; updatedAt: number; lastSeq: number }>(stored, [chatId]);
    expect(await phone.exchange.pullNoteUpdates(chatId, doc, false)).toBeGreaterThan(0);
    const [after] = await phone.sql<{ snapshot: string; updatedAt: number; lastSeq: number }>(stored, [chatId]);
    expect(after).toEqual({ ...before, lastSeq: expect.any(Number) });
    expect(after.lastSeq).toBeGreaterThan(before.lastSeq);

    // The same database after a reload holds the message and asks only for what is newer.
    const reloaded = await noteDevice([chatId], { path: phone.sync.page.transport.path });
    const since = await lastRequestSeq(testServer.server);
    const again = await reloaded.docs.openNoteDoc(chatId);
    expect(reloaded.read.docToMessages(again, chatId).map((m) => m.text)).toEqual(["自己写的"]);
    const pulls = (await requestsSince(testServer.server, since)).filter((entry) => entry.path === `/v3/crdt/${chatId}/updates` && entry.method === "GET");
    expect(pulls.map((entry) => new URLSearchParams(entry.query).get("after"))).toEqual([String(after.lastSeq)]);
  });

  it("stops on a full page that does not raise maxSeq", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    const doc = await phone.docs.openNoteDoc(chatId);
    const empty = Buffer.from(Y.encodeStateAsUpdate(new Y.Doc())).toString("base64");
    const page = JSON.stringify({ updates: Array.from({ length: 200 }, () => ({ data: empty })), maxSeq: 0 });
    await testServer.server.control("POST", "/faults", { method: "GET", path: `/v3/crdt/${chatId}/updates`, kind: "raw", body: page, times: 5 });
    const since = await lastRequestSeq(testServer.server);
    expect(await phone.exchange.pullNoteUpdates(chatId, doc, false)).toBe(200);
    expect((await requestsSince(testServer.server, since)).filter((entry) => entry.method === "GET")).toHaveLength(1);
  });

  it.each([
    ["not base64", "!!!"],
    ["not an update", Buffer.from("hello, world").toString("base64")],
  ])("refuses a pulled update that is %s and stores nothing of the pull", async (_, data) => {
    const chatId = newNote();
    const phone = await noteDevice([chatId]);
    const doc = await phone.docs.openNoteDoc(chatId);
    const before = await phone.sql("SELECT lastSeq, updatedAt FROM crdt_docs WHERE chatId = ?", [chatId]);
    await testServer.server.control("POST", "/faults", {
      method: "GET",
      path: `/v3/crdt/${chatId}/updates`,
      kind: "raw",
      body: JSON.stringify({ updates: [{ data }], maxSeq: 9 }),
    });
    await expect(phone.exchange.pullNoteUpdates(chatId, doc, false)).rejects.toMatchObject({ code: "INVALID_ANSWER" });
    expect(await phone.sql("SELECT lastSeq, updatedAt FROM crdt_docs WHERE chatId = ?", [chatId])).toEqual(before);
  });

  it("signed out, neither pushes nor pulls", async () => {
    const chatId = newNote();
    const phone = await noteDevice([chatId], { signedIn: false });
    await journalRows(phone, chatId, 2);
    const since = await lastRequestSeq(testServer.server);
    const doc = await phone.docs.openNoteDoc(chatId);
    expect(await phone.exchange.pushNoteUpdates(chatId)).toBe(0);
    expect(await phone.exchange.pullNoteUpdates(chatId, doc, true)).toBe(0);
    expect(await requestsSince(testServer.server, since)).toEqual([]);
  });
});
