import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { randomUuid } from "../../lib/randomUuid";
import { getDatabase } from "../../store/database";
import { docToMessages } from "../content/docToMessages";
import { messagesForChatView } from "../content/chatViewMessages";
import type { MessageRecord } from "../content/messageRecord";
import { insertMessageNode, replaceMessageContent } from "../editing/messageNodes";
import { blockToXml } from "../schema/blockXml";
import { docSchemaVersion } from "../schema/docVersion";
import { CONTENT_FRAGMENT, META_MAP, SCHEMA_VERSION_KEY } from "../schema/noteDocLayout";
import { msg, node, p } from "../testing/docBuilders";
import { sendMissingUpdates } from "../testing/peerExchange";
import { shareTestStore } from "../testing/shareTestStore";
import { JOURNAL_LOAD_BOUND } from "./loadNoteDoc";
import { appendMessageToDoc, deleteMessageFromDoc, updateMessageInDoc } from "./messageOps";
import { registerProjection, registerServerExchange } from "./noteDocServices";
import { saveLiveDocSnapshot } from "./noteDocTables";
import { closeNoteDoc, journalSettled, openNoteDoc, openNoteState } from "./openNoteDocs";
import { flushAllSnapshotSaves } from "./snapshotSaves";
import { storedBytes } from "./storedBytes";

// Every test works on notes of its own, so tests share one database.

const record = (chatId: string, id: string, timestamp: number, text = id): MessageRecord => ({
  id,
  chatId,
  role: "user",
  text,
  timestamp,
});

/** Writes message rows in one statement. */
async function writeRows(chatId: string, rows: Array<Partial<MessageRecord> & { id: string; timestamp: number }>) {
  const values = rows.map((row) => ({
    id: row.id,
    text: row.text ?? row.id,
    segments: row.segments ? JSON.stringify(row.segments) : null,
    role: row.role ?? "user",
    timestamp: row.timestamp,
  }));
  await (await getDatabase()).runAsync(
    `INSERT INTO block_index (id, chatId, text, segments, role, timestamp)
     SELECT json_extract(value, '$.id'), ?, json_extract(value, '$.text'), json_extract(value, '$.segments'),
            json_extract(value, '$.role'), json_extract(value, '$.timestamp') FROM json_each(?)`,
    [chatId, JSON.stringify(values)],
  );
}

async function journal(chatId: string) {
  const db = await getDatabase();
  return db.getAllAsync<{ id: string; seq: number | null; origin: string; payload: unknown }>(
    "SELECT id, seq, origin, payload FROM crdt_updates WHERE chatId = ? ORDER BY createdAt, rowid",
    [chatId],
  );
}

/** Closes the note and opens it again from storage alone. */
async function reload(chatId: string): Promise<Y.Doc> {
  await journalSettled(chatId);
  await closeNoteDoc(chatId);
  return openNoteDoc(chatId);
}

const texts = (doc: Y.Doc, chatId: string) => docToMessages(doc, chatId).map((m) => m.text);

shareTestStore(["block_index", "sync_outbox_v2", "crdt_docs", "crdt_updates"]);

afterEach(() => {
  registerProjection(null);
  registerServerExchange(null);
  vi.restoreAllMocks();
});

describe("building a document from stored rows", () => {
  it("builds the note from its live rows, oldest first, across pages, and stores it", async () => {
    const chatId = randomUuid();
    const rows = Array.from({ length: 1203 }, (_, i) => ({ id: `r${i}`, timestamp: 10_000 + i }));
    // Stored out of order, with a deleted row that must stay out.
    await writeRows(chatId, [...rows].reverse());
    await writeRows(chatId, [{ id: "gone", timestamp: 10_500 }]);
    await (await getDatabase()).runAsync("UPDATE block_index SET deletedAt = 1 WHERE id = 'gone'");

    const doc = await openNoteDoc(chatId);
    expect(docToMessages(doc, chatId).map((m) => m.id)).toEqual(rows.map((r) => r.id));
    expect(docSchemaVersion(doc)).toBe(1);
    expect(await journal(chatId)).toEqual([]);
    expect(texts(await reload(chatId), chatId)).toHaveLength(1203);
  });

  it("opens a note without rows as an empty document and stores nothing", async () => {
    const chatId = randomUuid();
    const doc = await openNoteDoc(chatId);
    expect(doc.getXmlFragment(CONTENT_FRAGMENT).length).toBe(0);
    const stored = await (await getDatabase()).getFirstAsync("SELECT chatId FROM crdt_docs WHERE chatId = ?", [chatId]);
    expect(stored).toBeNull();
  });

  it("keeps media segments and roles of the rows", async () => {
    const chatId = randomUuid();
    const sha = "c".repeat(64);
    await writeRows(chatId, [
      { id: "a", timestamp: 1, role: "assistant", text: "**hi**" },
      { id: "b", timestamp: 2, text: "look", segments: [{ type: "text", text: "look" }, { type: "image", sha256: sha, width: 3, height: 4 }] },
    ]);
    const listed = messagesForChatView(await openNoteDoc(chatId), chatId);
    expect(listed.map(({ id, role, text, segments }) => ({ id, role, text, segments }))).toEqual([
      { id: "a", role: "assistant", text: "**hi**", segments: [{ type: "text", text: "**hi**\n" }] },
      { id: "b", role: "user", text: "look\n[image]", segments: [{ type: "text", text: "look\n" }, { type: "image", sha256: sha, contentType: "image/png", width: 3, height: 4 }] },
    ]);
  });
});

describe("journal", () => {
  it("records local changes with their origins and nothing remote", async () => {
    const chatId = randomUuid();
    const doc = await openNoteDoc(chatId);
    insertMessageNode(doc, record(chatId, "m1", 1));
    doc.transact(() => doc.getMap(META_MAP).set(SCHEMA_VERSION_KEY, 6), "local");
    doc.transact(() => replaceMessageContent(doc, record(chatId, "m1", 1, "edited")), { editor: true });
    const peer = new Y.Doc();
    peer.getMap("meta").set("other", 1);
    sendMissingUpdates(peer, doc);
    await journalSettled(chatId);
    // The nested write takes the editor's origin, which is no text.
    expect((await journal(chatId)).map((row) => [row.origin, row.seq])).toEqual([
      ["projection", null],
      ["local", null],
      ["local", null],
    ]);
    const reloaded = await reload(chatId);
    expect(texts(reloaded, chatId)).toEqual(["edited"]);
    expect(docSchemaVersion(reloaded)).toBe(6);
  });

  it(`loses no edit when the journal outgrows the load bound of ${JOURNAL_LOAD_BOUND}`, async () => {
    const chatId = randomUuid();
    await writeRows(chatId, [{ id: "typed", timestamp: 1, text: "" }]);
    const doc = await openNoteDoc(chatId);
    const before = Y.encodeStateAsUpdate(doc);
    const paragraph = () => (doc.getXmlFragment(CONTENT_FRAGMENT).get(0) as Y.XmlElement).get(0) as Y.XmlElement;
    const typing = { editor: "keystrokes" };
    doc.transact(() => paragraph().insert(0, [new Y.XmlText()]), typing);
    const typed = () => (paragraph().get(0) as Y.XmlText).toString();
    // Just past the bound: each keystroke is a journal row of its own.
    const keystrokes = JOURNAL_LOAD_BOUND + 200;
    for (let i = 0; i < keystrokes; i += 1) doc.transact(() => (paragraph().get(0) as Y.XmlText).insert(i, String(i % 10)), typing);
    expect(typed()).toHaveLength(keystrokes);
    const expected = texts(doc, chatId);

    const reloaded = await reload(chatId);
    expect(texts(reloaded, chatId)).toEqual(expected);
    // The journal was folded into the snapshot: one pending row still
    // carries every unsent edit, and the next load has little to apply.
    const pending = (await journal(chatId)).filter((row) => row.seq === null);
    expect(pending).toHaveLength(1);
    const server = new Y.Doc();
    Y.applyUpdate(server, before);
    Y.applyUpdate(server, storedBytes(pending[0].payload));
    expect(texts(server, chatId)).toEqual(expected);

    insertMessageNode(reloaded, record(chatId, "after", 9999));
    expect(texts(await reload(chatId), chatId)).toEqual([...expected, "after"]);
    // Five thousand journal writes: slow on a busy machine.
  }, 120_000);

  it("keeps acknowledged edits loadable while no pull can bring them back", async () => {
    const chatId = randomUuid();
    await writeRows(chatId, [{ id: "first", timestamp: 1 }]);
    const doc = await openNoteDoc(chatId);
    insertMessageNode(doc, record(chatId, "second", 2));
    await journalSettled(chatId);
    // The server acknowledged the edit; no snapshot was saved since.
    await (await getDatabase()).runAsync("UPDATE crdt_updates SET seq = 7 WHERE chatId = ?", [chatId]);
    expect(texts(await reload(chatId), chatId)).toEqual(["first", "second"]);
  });
});

describe("message operations", () => {
  it("append, update and delete write the document and survive a reload", async () => {
    const chatId = randomUuid();
    const push = vi.fn(async () => 0);
    registerServerExchange({ syncOnOpen: async () => {}, pushQuietly: push, pullUpdates: async () => 0 });
    await writeRows(chatId, [{ id: "row", timestamp: 5 }]);

    await appendMessageToDoc(chatId, record(chatId, "a", 10, "hello"));
    await appendMessageToDoc(chatId, record(chatId, "a", 10, "again"));
    await updateMessageInDoc(chatId, { ...record(chatId, "a", 10, "hello *there*"), updatedAt: 20, editedAt: 20 });
    await updateMessageInDoc(chatId, record(chatId, "missing", 15, "inserted by update"));
    await deleteMessageFromDoc(chatId, "row");
    expect(push).toHaveBeenCalledTimes(4);

    const reloaded = await reload(chatId);
    expect(docToMessages(reloaded, chatId).map((m) => [m.id, m.text, m.editedAt])).toEqual([
      ["a", "hello *there*", 20],
      ["missing", "inserted by update", null],
    ]);
    const row = await (await getDatabase()).getFirstAsync<{ deletedAt: number | null }>("SELECT deletedAt FROM block_index WHERE id = 'row'");
    expect(row?.deletedAt).not.toBeNull();
  });

  it("soft-deletes the row even when the document lacks the message, guarding it meanwhile", async () => {
    const chatId = randomUuid();
    await openNoteDoc(chatId);
    await writeRows(chatId, [{ id: "orphan", timestamp: 1 }]);
    const deleting = deleteMessageFromDoc(chatId, "orphan");
    expect(openNoteState(chatId)?.pendingDeletes.has("orphan")).toBe(true);
    await deleting;
    expect(openNoteState(chatId)?.pendingDeletes.size).toBe(0);
    const row = await (await getDatabase()).getFirstAsync<{ status: string }>("SELECT status FROM block_index WHERE id = 'orphan'");
    expect(row?.status).toBe("deleted");
  });

  it("refuses to replace a message of a document holding unknown content", async () => {
    const chatId = randomUuid();
    const doc = new Y.Doc();
    doc.getXmlFragment(CONTENT_FRAGMENT).insert(0, [blockToXml(msg({ blockId: "m", orderKey: "000000000000001" }, p("known"), node("kanban_board", { blockId: "k" })))]);
    doc.getMap(META_MAP).set(SCHEMA_VERSION_KEY, 3);
    await saveLiveDocSnapshot(chatId, doc);

    await expect(updateMessageInDoc(chatId, record(chatId, "m", 1, "rewritten"))).rejects.toMatchObject({ code: "DOC_UNSUPPORTED" });
    await appendMessageToDoc(chatId, record(chatId, "new", 2, "appended"));
    const reloaded = await reload(chatId);
    const first = reloaded.getXmlFragment(CONTENT_FRAGMENT).get(0) as Y.XmlElement;
    expect(first.toArray().map((child) => (child as Y.XmlElement).nodeName)).toEqual(["paragraph", "kanban_board"]);
    expect(texts(reloaded, chatId)).toEqual(["known\n[kanban_board]", "appended"]);
  });
});

describe("opening", () => {
  it("shares one opening, projects only writable documents, and goes on after a failed sync", async () => {
    const chatId = randomUuid();
    const projected = vi.fn(async () => {});
    registerProjection(projected);
    registerServerExchange({ syncOnOpen: async () => Promise.reject(new Error("offline")), pushQuietly: async () => 0, pullUpdates: async () => 0 });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await writeRows(chatId, [{ id: "a", timestamp: 1 }]);

    const [first, second] = await Promise.all([openNoteDoc(chatId), openNoteDoc(chatId)]);
    expect(first).toBe(second);
    expect(projected).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith("[crdt] 文档同步失败，先用本地状态:", chatId, expect.any(Error));

    first.transact(() => first.getMap(META_MAP).set(SCHEMA_VERSION_KEY, 7), "local");
    await reload(chatId);
    expect(projected).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith("[crdt] 文档版本高于本端，只读打开:", chatId);
  });

  it("starts afresh after a failed opening", async () => {
    const chatId = randomUuid();
    const db = await getDatabase();
    await db.runAsync("INSERT INTO crdt_docs (chatId, snapshot, stateVector, lastSeq, updatedAt) VALUES (?, ?, ?, 0, 1)", [chatId, new Uint8Array([1, 2, 3]), new Uint8Array([0])]);
    await expect(openNoteDoc(chatId)).rejects.toThrow();
    await db.runAsync("DELETE FROM crdt_docs WHERE chatId = ?", [chatId]);
    await expect(openNoteDoc(chatId)).resolves.toBeInstanceOf(Y.Doc);
  });

  it("repairs duplicate block ids at open and stores the repair", async () => {
    const chatId = randomUuid();
    const doc = new Y.Doc();
    doc.getXmlFragment(CONTENT_FRAGMENT).insert(0, [blockToXml(msg({ blockId: "same" }, p("a"))), blockToXml(msg({ blockId: "same" }, p("b")))]);
    await saveLiveDocSnapshot(chatId, doc);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const opened = await openNoteDoc(chatId);
    const ids = docToMessages(opened, chatId).map((m) => m.id);
    expect(ids[0]).toBe("same");
    expect(ids[1]).not.toBe("same");
    await closeNoteDoc(chatId);
    expect(docToMessages(await openNoteDoc(chatId), chatId).map((m) => m.id)).toEqual(ids);
  });

  it("removes messages carrying fake ids, with their outbox rows", async () => {
    const chatId = randomUuid();
    await writeRows(chatId, [{ id: "crdt-msg-1", timestamp: 1 }, { id: "real", timestamp: 2 }]);
    const db = await getDatabase();
    for (const [changeId, entityId] of [["c1", "crdt-msg-1"], ["c2", "crdt-msg-stray"], ["c3", "real"]]) {
      await db.runAsync("INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt) VALUES (?, 'chat', ?, 'upsert', 1)", [changeId, entityId]);
    }
    vi.spyOn(console, "info").mockImplementation(() => {});
    // The clean-up runs once the document is handed out; closing waits for it.
    await openNoteDoc(chatId);
    await closeNoteDoc(chatId);
    expect(await db.getAllAsync("SELECT id FROM block_index WHERE chatId = ?", [chatId])).toEqual([{ id: "real" }]);
    expect((await db.getAllAsync<{ entityId: string }>("SELECT entityId FROM sync_outbox_v2 ORDER BY entityId")).map((r) => r.entityId)).toEqual(["crdt-msg-stray", "real"]);
    const other = randomUuid();
    await openNoteDoc(other);
    await closeNoteDoc(other);
    expect((await db.getAllAsync<{ entityId: string }>("SELECT entityId FROM sync_outbox_v2 ORDER BY entityId")).map((r) => r.entityId)).toEqual(["real"]);
  });

  it("takes for fake only ids that begin with the whole prefix", async () => {
    const chatId = randomUuid();
    const near = ["crdt-msg", "crdt-msg.1", "crdt-msf-1", "Crdt-msg-1", "xcrdt-msg-1"];
    await writeRows(chatId, [...near, "crdt-msg-", "crdt-msg-2"].map((id, i) => ({ id, timestamp: i + 1 })));
    vi.spyOn(console, "info").mockImplementation(() => {});
    await openNoteDoc(chatId);
    await closeNoteDoc(chatId);
    const db = await getDatabase();
    const left = await db.getAllAsync<{ id: string }>("SELECT id FROM block_index WHERE chatId = ? ORDER BY id", [chatId]);
    expect(left.map((row) => row.id)).toEqual([...near].sort());
  });
});

afterEach(async () => {
  await flushAllSnapshotSaves();
});
