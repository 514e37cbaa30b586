// Notes the server reported deleted while this device still held unsent
// edits. While listed, a note's edits stay in its journal and are not pushed;
// the conflict centre restores or discards it. Kept in local storage.

import { readStored, writeStored } from "../../lib/webStorage";

const STORAGE_KEY = "tarnwick:crdt-deleted-with-edits";
const CHANGED_EVENT = "tarnwick:deleted-with-edits-changed";

export interface DeletedWithEdits {
  chatId: string;
  /** When the deletion was met, milliseconds. */
  at: number;
}

/** The listed notes; unreadable content reads as an empty list. */
export function listDeletedWithEdits(): DeletedWithEdits[] {
  try {
    const parsed: unknown = JSON.parse(readStored(STORAGE_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((entry) => typeof entry?.chatId === "string" && typeof entry?.at === "number")
      .map((entry) => ({ chatId: entry.chatId, at: entry.at }));
  } catch {
    return [];
  }
}

function write(entries: DeletedWithEdits[]): void {
  writeStored(STORAGE_KEY, JSON.stringify(entries));
  // A page without a window (a test device) has no one to tell.
  if (typeof window !== "undefined") window.dispatchEvent(new Event(CHANGED_EVENT));
}

export function isDeletedWithEdits(chatId: string): boolean {
  return listDeletedWithEdits().some((entry) => entry.chatId === chatId);
}

/** Lists the note (at = now) unless it is listed already. */
export function addDeletedWithEdits(chatId: string): void {
  const entries = listDeletedWithEdits();
  if (entries.some((entry) => entry.chatId === chatId)) return;
  write([...entries, { chatId, at: Date.now() }]);
}

/** Takes the note off the list; writes only when it was there. */
export function removeDeletedWithEdits(chatId: string): void {
  const entries = listDeletedWithEdits();
  const kept = entries.filter((entry) => entry.chatId !== chatId);
  if (kept.length !== entries.length) write(kept);
}

/** Calls `listener` after every change of the list; answers the unsubscribe. */
export function subscribeDeletedWithEdits(listener: () => void): () => void {
  if (typeof window === "undefined") return () => {};
  window.addEventListener(CHANGED_EVENT, listener);
  return () => window.removeEventListener(CHANGED_EVENT, listener);
}
