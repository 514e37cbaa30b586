// The notes panel's quick filter on titles and last messages.

import type { ChatRecord } from "../store/records";

/** Notes whose title or last message contains the keyword, both lower-cased; all for a blank keyword. */
export function filterNotes(notes: readonly ChatRecord[], keyword: string): ChatRecord[] {
  const wanted = keyword.trim().toLowerCase();
  if (!wanted) return [...notes];
  return notes.filter(
    (note) => note.title.toLowerCase().includes(wanted) || (note.lastMessageText ?? "").toLowerCase().includes(wanted),
  );
}
