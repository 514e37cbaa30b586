// Every change of a note document runs in a transaction with one of these
// origins, so that the journal and the sync can tell where it came from.
// Editor transactions (the ProseMirror binding, its undo manager) carry
// objects instead of text and are journaled as "local".

/** Loading stored state and applying the server's updates; never journaled. */
export const ORIGIN_REMOTE = "crdt-remote";
/** Whole-message writes and the projection's write-back. */
export const ORIGIN_PROJECTION = "projection";
/** Block identity repair. */
export const ORIGIN_HEAL = "heal";
/** Upload hashes the media catch-up writes onto image nodes. */
export const ORIGIN_MEDIA = "media";
/** Local changes made in code, such as raising the schema version. */
export const ORIGIN_LOCAL = "local";
/** Building a new document from stored rows, before any journal exists. */
export const ORIGIN_MIGRATE = "migrate";
