// What a note document holds, by name. Shared with the editor, the note page
// and the document storage, which all address the same Yjs structures.

/** The XML fragment that holds the note as a ProseMirror document. */
export const CONTENT_FRAGMENT = "content";

/** The map that holds the document's own bookkeeping. */
export const META_MAP = "meta";

/** Key in the meta map: the schema version the content was written for. */
export const SCHEMA_VERSION_KEY = "schemaVersion";

/** The highest schema version this front-end reads and writes. */
export const DOC_SCHEMA_VERSION = 6;
