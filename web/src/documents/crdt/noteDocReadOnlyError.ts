/**
 * Thrown when a write would replace content of a note whose document this
 * front-end cannot edit without losing what it does not know.
 */
export class NoteDocReadOnlyError extends Error {
  readonly code = "DOC_UNSUPPORTED" as const;

  constructor(readonly chatId: string) {
    super(`note ${chatId} holds content this version cannot edit`);
    this.name = "NoteDocReadOnlyError";
  }
}
