import * as Y from "yjs";
import { ORIGIN_REMOTE } from "../schema/transactionOrigins";
import { compactJournal, readJournalPage, readStoredDoc, type JournalRow } from "./noteDocTables";

/** How many journal rows a load applies before it folds them into the snapshot. */
export const JOURNAL_LOAD_BOUND = 1000;

/**
 * Builds a note's document from its stored snapshot and journal, applied as
 * remote changes so that loading journals nothing. Every row the snapshot
 * may lack is applied, however many there are; when they pass the bound
 * they are folded into the snapshot, so later loads stay short and no edit
 * is ever skipped. A row that cannot be read is logged, left in storage and
 * passed over. Rejects with a storage error.
 */
export async function loadNoteDoc(chatId: string): Promise<Y.Doc> {
  const stored = await readStoredDoc(chatId);
  const doc = new Y.Doc();
  if (stored && stored.snapshot.length > 0) Y.applyUpdate(doc, stored.snapshot, ORIGIN_REMOTE);
  // Without a snapshot every journal row counts, acknowledged or not.
  const since = stored?.updatedAt ?? 0;

  let applied = 0;
  const pending: JournalRow[] = [];
  let cursor: JournalRow | null = null;
  for (;;) {
    const page = await readJournalPage(chatId, since, cursor, JOURNAL_LOAD_BOUND);
    for (const row of page) {
      try {
        Y.applyUpdate(doc, row.payload, ORIGIN_REMOTE);
      } catch (error) {
        console.error("[crdt] 跳过无法读取的本地 update:", chatId, row.id, error);
        continue;
      }
      applied += 1;
      if (row.seq === null) pending.push(row);
    }
    if (page.length < JOURNAL_LOAD_BOUND) break;
    cursor = page[page.length - 1];
  }
  if (applied > JOURNAL_LOAD_BOUND) await compactJournal(chatId, doc, pending);
  return doc;
}
