// The last opened note, which the application shell reopens at the next start.

import { readStored, writeStored } from "../lib/webStorage";

export const LAST_CHAT_KEY = "tarnwick:last-chat";

/** The stored note id, or null when none is stored or storage is unreadable. */
export function readLastChat(): string | null {
  const id = readStored(LAST_CHAT_KEY);
  return id === null || id === "" ? null : id;
}

/** Remembers the note; refused storage is ignored. */
export function writeLastChat(id: string): void {
  writeStored(LAST_CHAT_KEY, id);
}
