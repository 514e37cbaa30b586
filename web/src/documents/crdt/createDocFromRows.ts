import * as Y from "yjs";
import { rowsToDoc } from "../content/rowsToDoc";
import type { MessageRecord } from "../content/messageRecord";
import { getRepository } from "../../store/localStore";
import { getDatabase } from "../../store/database";

const PAGE_SIZE = 500;

// Builds whose snapshot is not stored yet, by note. Until it is, every
// opening of the note starts from the same build: two builds of one note
// would each hold their own copy of every message, and edits journaled on
// one would not apply to the other.
const builds = new Map<string, Promise<Uint8Array | null>>();

async function readAndBuild(chatId: string): Promise<Uint8Array | null> {
  // Most notes either have a stored document or no rows: one read tells.
  const db = await getDatabase();
  const found = await db.getFirstAsync<{ stored: unknown; rows: unknown }>(
    `SELECT EXISTS (SELECT 1 FROM crdt_docs WHERE chatId = ?) AS stored,
       EXISTS (SELECT 1 FROM block_index WHERE chatId = ? AND deletedAt IS NULL) AS rows`,
    [chatId, chatId],
  );
  if (Number(found?.stored) === 1 || Number(found?.rows) !== 1) return null;
  // One read transaction, so that a message written meanwhile cannot shift
  // the pages and come out twice. Each page holds the newest remaining rows,
  // oldest first.
  const repository = await getRepository();
  const rows = await repository.transaction(async (inTransaction) => {
    const pages: MessageRecord[][] = [];
    for (let offset = 0; ; offset += PAGE_SIZE) {
      const page = (await inTransaction.getMessages(chatId, PAGE_SIZE, offset)) as MessageRecord[];
      pages.unshift(page);
      if (page.length < PAGE_SIZE) break;
    }
    return pages.flat();
  });
  if (rows.length === 0) return null;
  const doc = rowsToDoc(rows);
  const update = Y.encodeStateAsUpdate(doc);
  doc.destroy();
  return update;
}

/**
 * For a note that has no stored document: its document built from the live
 * message rows, as one update, and nothing is written. Answers null when the
 * note has a stored document or no rows. Every caller gets the same build,
 * concurrent or later, until `forgetStoredBuild` says its snapshot is stored.
 * Rejects with a storage error (and the next call reads afresh).
 */
export function buildDocFromRows(chatId: string): Promise<Uint8Array | null> {
  let build = builds.get(chatId);
  if (!build) {
    const started = readAndBuild(chatId);
    build = started;
    builds.set(chatId, started);
    const forget = () => {
      if (builds.get(chatId) === started) builds.delete(chatId);
    };
    started.then((update) => update ?? forget(), forget);
  }
  return build;
}

/** The note's build is stored as its snapshot: later openings load that instead. */
export function forgetStoredBuild(chatId: string): void {
  builds.delete(chatId);
}
