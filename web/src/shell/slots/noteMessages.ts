// Filled when the note page area lands, from the start-up wiring: the place
// of the note documents' message reader, which the last-note restore uses to
// hand a note's first screen to its page. Until then the restore passes no
// messages and the note page loads them itself.

export type NoteMessagesReader = (noteId: string) => Promise<unknown[]>;

let reader: NoteMessagesReader | null = null;

export function registerNoteMessagesReader(next: NoteMessagesReader | null): void {
  reader = next;
}

export function getNoteMessagesReader(): NoteMessagesReader | null {
  return reader;
}
