// Stands in for the note page area's "last opened note" preference until
// that area provides it.

import { readStored, writeStored } from "../../lib/webStorage";

export const LAST_CHAT_KEY = "tarnwick:last-chat";

export function readLastChat(): string | null {
  const id = readStored(LAST_CHAT_KEY);
  return id === null || id === "" ? null : id;
}

export function writeLastChat(id: string): void {
  writeStored(LAST_CHAT_KEY, id);
}
