import { noteDocProjection, serverExchange } from "./noteDocServices";
import { openNoteDoc, openNoteState } from "./openNoteDocs";

/**
 * Brings the note's document up to date: opens it when it is not open yet
 * (opening syncs it), else pulls the server's new updates, one pull at a time
 * per note. Answers how many updates a pull applied (0 for an opening, when
 * signed out, or when nothing was new). Rejects on failure.
 */
export async function refreshNoteDoc(chatId: string): Promise<number> {
  const wasOpen = openNoteState(chatId) !== null;
  const doc = await openNoteDoc(chatId);
  const exchange = serverExchange();
  const state = openNoteState(chatId);
  if (!wasOpen || !exchange || !state) return 0;
  state.refreshing ??= exchange.pullUpdates(chatId, doc).finally(() => {
    state.refreshing = null;
  });
  return state.refreshing;
}

/** Pushes the note's unsent document updates; answers how many were taken. Never rejects. */
export async function pushNoteUpdatesQuietly(chatId: string): Promise<number> {
  return (await serverExchange()?.pushQuietly(chatId)) ?? 0;
}

/** Writes the note's block index from its open document. Rejects when the document cannot be opened. */
export async function projectNote(chatId: string): Promise<void> {
  const doc = await openNoteDoc(chatId);
  await noteDocProjection()?.(chatId, doc);
}
