import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { setShellBridge } from "../../lib/shellBridge";
import { randomUuid } from "../../lib/randomUuid";
import type { DatabaseHandle } from "../../store/databaseHandle";
import { openTestStore, type TestStore } from "../../store/testing/openTestStore";
import { docToMessages } from "../content/docToMessages";
import { insertMessageNode } from "../editing/messageNodes";
import { msg, noteDoc, p } from "../testing/docBuilders";
import { JOURNAL_LOAD_BOUND } from "./loadNoteDoc";
import { saveLiveDocSnapshot } from "./noteDocTables";
import { closeNoteDoc, openNoteDoc } from "./openNoteDocs";

// Opening a note reads it: what an opening writes back waits until the
// document is handed out, so a note opens on a database that takes no
// writes, and the next opening on a writable one stores what was missing.

let store: TestStore;
let db: DatabaseHandle;

beforeAll(async () => {
  store = await openTestStore();
  db = store.db;
});
afterAll(() => store.transport.dispose());
afterEach(async () => {
  setShellBridge(store.transport);
  await db.execAsync("PRAGMA query_only = OFF");
  vi.restoreAllMocks();
});

const ids = (doc: Y.Doc) => docToMessages(doc, "").map((m) => m.id);
const texts = (doc: Y.Doc) => docToMessages(doc, "").map((m) => m.text);

async function writeRows(chatId: string, rows: Array<{ id: string; timestamp: number }>): Promise<void> {
  await db.runAsync(
    `INSERT INTO block_index (id, chatId, text, role, timestamp)
     SELECT json_extract(value, '$.id'), ?, json_extract(value, '$.id'), 'user', json_extract(value, '$.timestamp') FROM json_each(?)`,
    [chatId, JSON.stringify(rows)],
  );
}

async function reopen(chatId: string): Promise<Y.Doc> {
  await closeNoteDoc(chatId);
  return openNoteDoc(chatId);
}

const stored = async (sql: string, chatId: string) => (await db.getAllAsync(sql, [chatId])).length;

interface OpeningCase {
  name: string;
  prepare: (chatId: string) => Promise<void>;
  texts: string[];
  /** Rows that show the opening's writes were stored. */
  written: { sql: string; before: number; after: number };
}

const cases: OpeningCase[] = [
  {
    name: "a note built from its rows",
    prepare: (chatId) => writeRows(chatId, [{ id: "a", timestamp: 1 }, { id: "b", timestamp: 2 }]),
    texts: ["a", "b"],
    written: { sql: "SELECT 1 FROM crdt_docs WHERE chatId = ?", before: 0, after: 1 },
  },
  {
    name: "a note whose messages share a block id",
    prepare: async (chatId) => {
      const doc = noteDoc([msg({ blockId: "same", createdAt: "1" }, p("one")), msg({ blockId: "same", createdAt: "2" }, p("two"))], 6);
      await saveLiveDocSnapshot(chatId, doc);
      await db.runAsync("UPDATE crdt_docs SET updatedAt = 1 WHERE chatId = ?", [chatId]);
    },
    texts: ["one", "two"],
    written: { sql: "SELECT 1 FROM crdt_docs WHERE chatId = ? AND updatedAt > 1", before: 0, after: 1 },
  },
  {
    name: "a note with rows of fake message ids",
    prepare: (chatId) => writeRows(chatId, [{ id: "crdt-msg-1", timestamp: 1 }, { id: "real", timestamp: 2 }]),
    texts: ["crdt-msg-1", "real"],
    written: { sql: "SELECT 1 FROM block_index WHERE chatId = ? AND id LIKE 'crdt-msg-%'", before: 1, after: 0 },
  },
  {
    name: "a note whose journal outgrew the load bound",
    prepare: async (chatId) => {
      const doc = new Y.Doc();
      const updates: string[] = [];
      doc.on("update", (update: Uint8Array) => updates.push(Buffer.from(update).toString("hex")));
      for (let i = 0; i <= JOURNAL_LOAD_BOUND; i += 1) {
        insertMessageNode(doc, { id: `m${i}`, chatId, role: "user", text: `m${i}`, timestamp: i });
      }
      await db.runAsync(
        `INSERT INTO crdt_updates (id, chatId, seq, payload, createdAt, origin)
         SELECT 'u' || key, ?, NULL, unhex(value), key, 'local' FROM json_each(?)`,
        [chatId, JSON.stringify(updates)],
      );
    },
    texts: Array.from({ length: JOURNAL_LOAD_BOUND + 1 }, (_, i) => `m${i}`),
    written: { sql: "SELECT 1 FROM crdt_updates WHERE chatId = ? AND seq IS NULL", before: JOURNAL_LOAD_BOUND + 1, after: 1 },
  },
];

describe.each(cases)("opening $name on a read-only database", ({ prepare, texts: expected, written }) => {
  it("shows the note, writes nothing, and stores the opening's writes at the next opening", async () => {
    const chatId = randomUuid();
    await prepare(chatId);
    await db.execAsync("PRAGMA query_only = ON");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});

    expect(texts(await openNoteDoc(chatId))).toEqual(expected);
    await closeNoteDoc(chatId);
    expect(errors).toHaveBeenCalled();
    expect(await stored(written.sql, chatId)).toBe(written.before);

    await db.execAsync("PRAGMA query_only = OFF");
    expect(texts(await openNoteDoc(chatId))).toEqual(expected);
    await closeNoteDoc(chatId);
    expect(await stored(written.sql, chatId)).toBe(written.after);
    const reloaded = await openNoteDoc(chatId);
    expect(texts(reloaded)).toEqual(expected);
    expect(new Set(ids(reloaded)).size).toBe(expected.length);
    await closeNoteDoc(chatId);
  }, 60_000);
});

describe("building a note from its rows", () => {
  it("reads every page in one transaction, so a message sent meanwhile cannot come out twice", async () => {
    const chatId = randomUuid();
    const rows = Array.from({ length: 1203 }, (_, i) => ({ id: `r${i}`, timestamp: 10_000 + i }));
    await writeRows(chatId, rows);
    let sent = false;
    // A message is written while the first page is being read.
    setShellBridge({
      invoke: (cmd, args = {}) => {
        const sql = String(args.sql ?? "");
        if (!sent && cmd === "db_exec" && sql.includes("FROM block_index") && sql.includes("OFFSET")) {
          sent = true;
          void db.runAsync("INSERT INTO block_index (id, chatId, text, role, timestamp) VALUES ('late', ?, 'late', 'user', 99999)", [chatId]);
        }
        return store.transport.invoke(cmd, args);
      },
      listen: store.transport.listen,
    });

    const doc = await openNoteDoc(chatId);
    expect(sent).toBe(true);
    expect(ids(doc)).toEqual(rows.map((row) => row.id));
    expect(ids(await reopen(chatId))).toEqual(rows.map((row) => row.id));
    await closeNoteDoc(chatId);
  }, 60_000);

  it("gives two openings of a note not yet stored one build", async () => {
    const chatId = randomUuid();
    const [a, b] = [randomUuid(), randomUuid()];
    await writeRows(chatId, [{ id: a, timestamp: 1 }, { id: b, timestamp: 2 }]);
    const first = openNoteDoc(chatId);
    const closing = closeNoteDoc(chatId);
    const second = openNoteDoc(chatId);
    const [one, other] = await Promise.all([first, second]);
    await closing;
    expect(one).not.toBe(other);
    // Merged, as two devices or a later load would, each message stays one.
    Y.applyUpdate(other, Y.encodeStateAsUpdate(one));
    expect(ids(other)).toEqual([a, b]);
    await closeNoteDoc(chatId);
    expect(ids(await openNoteDoc(chatId))).toEqual([a, b]);
    await closeNoteDoc(chatId);
  });
});
