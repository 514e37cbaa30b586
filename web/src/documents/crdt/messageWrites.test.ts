import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type * as Y from "yjs";
import { randomUuid } from "../../lib/randomUuid";
import { getDatabase } from "../../store/database";
import { docToMessages } from "../content/docToMessages";
import type { MessageRecord } from "../content/messageRecord";
import { shareTestStore } from "../testing/shareTestStore";
import { loadNoteDoc } from "./loadNoteDoc";
import { appendMessageToDoc, deleteMessageFromDoc, updateMessageInDoc } from "./messageOps";
import { closeNoteDoc, openNoteDoc } from "./openNoteDocs";

// The chat view's writes under a database that refuses them: a write that
// reports success must be in storage, and one that fails must say so.

const FULL = "database or disk is full";

const record = (chatId: string, id: string, text = id): MessageRecord => ({ id, chatId, role: "user", text, timestamp: 1 });
const texts = (doc: Y.Doc, chatId: string) => docToMessages(doc, chatId).map((m) => m.text);

/** What a new page would show: the note loaded from storage alone. */
async function storedTexts(chatId: string): Promise<string[]> {
  const { doc } = await loadNoteDoc(chatId);
  return texts(doc, chatId);
}

type Refused = "journal" | "journal and snapshot";

/** Makes SQLite refuse journal rows (and snapshots) as a full disk would. */
async function refuse(what: Refused): Promise<void> {
  const db = await getDatabase();
  const raise = `BEGIN SELECT RAISE(ABORT, '${FULL}'); END`;
  await db.execAsync(`CREATE TRIGGER refuse_journal BEFORE INSERT ON crdt_updates ${raise}`);
  if (what === "journal and snapshot") {
    await db.execAsync(`CREATE TRIGGER refuse_snapshot_insert BEFORE INSERT ON crdt_docs ${raise};
      CREATE TRIGGER refuse_snapshot_update BEFORE UPDATE ON crdt_docs ${raise}`);
  }
}

async function accept(): Promise<void> {
  await (await getDatabase()).execAsync(`DROP TRIGGER IF EXISTS refuse_journal; DROP TRIGGER IF EXISTS refuse_snapshot_insert;
    DROP TRIGGER IF EXISTS refuse_snapshot_update`);
}

shareTestStore(["block_index", "sync_outbox_v2", "crdt_docs", "crdt_updates"]);

// The delayed snapshot save must not run on its own while a test looks at
// storage; storage calls do not use timers.
beforeEach(() => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(async () => {
  vi.useRealTimers();
  await accept();
});

interface Write {
  name: string;
  /** Messages stored before the write. */
  before: string[];
  write: (chatId: string) => Promise<void>;
  after: string[];
}

const writes: Write[] = [
  { name: "appending", before: [], write: (chatId) => appendMessageToDoc(chatId, record(chatId, "m1")), after: ["m1"] },
  {
    name: "editing",
    before: ["m1"],
    write: (chatId) => updateMessageInDoc(chatId, record(chatId, "m1", "edited")),
    after: ["edited"],
  },
  { name: "deleting", before: ["m1"], write: (chatId) => deleteMessageFromDoc(chatId, "m1"), after: [] },
];

async function noteWith(messages: string[]): Promise<string> {
  const chatId = randomUuid();
  await openNoteDoc(chatId);
  for (const id of messages) await appendMessageToDoc(chatId, record(chatId, id));
  return chatId;
}

describe.each(writes)("$name a message while storage refuses", ({ before, write, after }) => {
  it("rejects with the cause, keeps the change in the open document, and a retry stores it once a snapshot can be saved", async () => {
    const chatId = await noteWith(before);
    await refuse("journal");
    await expect(write(chatId)).rejects.toThrow(FULL);
    expect(texts(await openNoteDoc(chatId), chatId)).toEqual(after);
    expect(await storedTexts(chatId)).toEqual(before);

    // The document already holds the change: the retry saves the snapshot.
    await write(chatId);
    expect(await storedTexts(chatId)).toEqual(after);
    await closeNoteDoc(chatId);
    expect(texts(await openNoteDoc(chatId), chatId)).toEqual(after);
  });

  it("rejects every retry until the state is stored", async () => {
    const chatId = await noteWith(before);
    await refuse("journal and snapshot");
    await expect(write(chatId)).rejects.toThrow(FULL);
    await expect(write(chatId)).rejects.toThrow(FULL);
    expect(await storedTexts(chatId)).toEqual(before);

    await accept();
    await write(chatId);
    expect(await storedTexts(chatId)).toEqual(after);
  });
});

it("a write that reaches the journal resolves without waiting for the snapshot", async () => {
  const chatId = await noteWith([]);
  await appendMessageToDoc(chatId, record(chatId, "m1"));
  const stored = await (await getDatabase()).getFirstAsync<{ n: number }>("SELECT count(*) AS n FROM crdt_docs WHERE chatId = ?", [chatId]);
  expect(stored?.n).toBe(0);
  expect(await storedTexts(chatId)).toEqual(["m1"]);
});
