import * as Y from "yjs";
import { ORIGIN_REMOTE } from "../schema/transactionOrigins";
import { readJournalPage, readStoredDoc, type JournalRow } from "./noteDocTables";

/** How many journal rows a load applies before they should be folded into the snapshot. */
export const JOURNAL_LOAD_BOUND = 1000;

export interface LoadedNoteDoc {
  doc: Y.Doc;
  /**
   * The unacknowledged rows to fold into the snapshot, when the load applied
   * more than the bound; null otherwise. Loading itself writes nothing.
   */
  journalToFold: JournalRow[] | null;
}

/**
 * Builds a note's document from its stored snapshot (or `base`, a build not
 * stored yet) and journal, applied as remote changes so that loading
 * journals nothing. Every row the snapshot may lack is applied, however
 * many there are. A row that cannot be read is logged, left in storage and
 * passed over. Only reads; rejects with a storage error.
 */
export async function loadNoteDoc(chatId: string, base: Uint8Array | null = null): Promise<LoadedNoteDoc> {
  const stored = await readStoredDoc(chatId);
  const doc = new Y.Doc();
  if (base) Y.applyUpdate(doc, base, ORIGIN_REMOTE);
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
  return { doc, journalToFold: applied > JOURNAL_LOAD_BOUND ? pending : null };
}
