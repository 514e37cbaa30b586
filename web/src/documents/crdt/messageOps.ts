import type * as Y from "yjs";
import type { MessageRecord } from "../content/messageRecord";
import { findMessageIndex, insertMessageNode, messageHoldsRecord, removeMessageNode, replaceMessageContent } from "../editing/messageNodes";
import { isDocWritable } from "../schema/docVersion";
import { deleteMessage } from "../../store/localStore";
import { NoteDocReadOnlyError } from "./noteDocReadOnlyError";
import { serverExchange } from "./noteDocServices";
import { saveLiveDocSnapshot } from "./noteDocTables";
import { journalSettled, noteJournal, openNoteDoc, openNoteState } from "./openNoteDocs";
import { scheduleSnapshotSave } from "./snapshotSaves";
import { hasUnstoredUpdates } from "./storedState";

// The chat view's writes, document first: each resolves once the change is
// in the live document and stored (its journal row, or a snapshot), and
// rejects with the storage error otherwise; the change then stays in the
// live document for the next snapshot save. The snapshot follows shortly and
// the push starts without being waited for. None projects: the next
// projection writes the block index row.

/**
 * Settles a write into an open note's document: after a change (`changed`)
 * resolves once its journal row is stored, otherwise once what the document
 * holds is stored; rejects with the storage error.
 */
export function settleDocumentWrite(chatId: string, doc: Y.Doc, changed: boolean): Promise<void> {
  return changed ? afterWrite(chatId, doc) : alreadyWritten(chatId, doc);
}

/** After a change of the document: waits for its journal row. */
async function afterWrite(chatId: string, doc: Y.Doc): Promise<void> {
  const journal = noteJournal(chatId);
  scheduleSnapshotSave(chatId, doc);
  if (journal) await journal.latestWrite();
  else await saveLiveDocSnapshot(chatId, doc);
  void serverExchange()?.pushQuietly(chatId);
}

/**
 * When the document already held the outcome (a retry): resolves once that
 * state is stored, saving the snapshot now when an earlier journal write of
 * the document failed.
 */
async function alreadyWritten(chatId: string, doc: Y.Doc): Promise<void> {
  await journalSettled(chatId);
  if (hasUnstoredUpdates(doc)) await saveLiveDocSnapshot(chatId, doc);
}

/** Adds a message to the note's document unless it holds one with that id. */
export async function appendMessageToDoc(chatId: string, record: MessageRecord): Promise<void> {
  const doc = await openNoteDoc(chatId);
  if (insertMessageNode(doc, record)) await afterWrite(chatId, doc);
  else await alreadyWritten(chatId, doc);
}

/**
 * Replaces a message's content, or adds the message when the document lacks
 * it. Rejects with `NoteDocReadOnlyError` rather than replace content of a
 * document this front-end cannot edit, which would drop what it does not know.
 */
export async function updateMessageInDoc(chatId: string, record: MessageRecord): Promise<void> {
  const doc = await openNoteDoc(chatId);
  const present = findMessageIndex(doc, record.id) >= 0;
  if (present && !isDocWritable(doc)) throw new NoteDocReadOnlyError(chatId);
  // A retry of an edit the document already holds changes nothing.
  const changed = present ? !messageHoldsRecord(doc, record) && replaceMessageContent(doc, record) : insertMessageNode(doc, record);
  if (changed) await afterWrite(chatId, doc);
  else await alreadyWritten(chatId, doc);
}

/**
 * Removes a message from the document and soft-deletes its row, whether or
 * not the document held it. While this runs, a projection leaves the id alone.
 */
export async function deleteMessageFromDoc(chatId: string, blockId: string): Promise<void> {
  // Opening registers the note's state at once, so the id is guarded before
  // any projection of the opening can run.
  const opening = openNoteDoc(chatId);
  const state = openNoteState(chatId);
  state?.pendingDeletes.add(blockId);
  state?.knownIds.delete(blockId);
  try {
    const doc = await opening;
    if (removeMessageNode(doc, blockId)) await afterWrite(chatId, doc);
    else await alreadyWritten(chatId, doc);
    await deleteMessage(blockId);
  } finally {
    state?.pendingDeletes.delete(blockId);
  }
}
