// Which view a note opens in, remembered per note on the device.

import { readStored, removeStored, writeStored } from "../lib/webStorage";

export type NoteView = "chat" | "document";

const NOTE_VIEW_PREFIX = "tarnwick:note-view:";

/** `document` only when stored so; anything else, or unreadable storage, is `chat`. */
export function readNoteView(chatId: string): NoteView {
  return readStored(NOTE_VIEW_PREFIX + chatId) === "document" ? "document" : "chat";
}

/** Stores `document`; `chat` is the absent key. Refused storage is ignored. */
export function writeNoteView(chatId: string, view: NoteView): void {
  if (view === "document") writeStored(NOTE_VIEW_PREFIX + chatId, "document");
  else removeStored(NOTE_VIEW_PREFIX + chatId);
}
