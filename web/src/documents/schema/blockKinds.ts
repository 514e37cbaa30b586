// The node and mark kinds a note document may hold, with the attributes each
// node kind declares (defaults as stored: text, except `widthPct`) and the
// lowest schema version that knows the kind. The ProseMirror schema and the
// version rules both read this table, so they cannot drift apart.

export type AttrDefaults = Readonly<Record<string, string | number | null>>;

export interface NodeKind {
  readonly attrs: AttrDefaults;
  readonly since: number;
}

const BLOCK_ID = { blockId: "" } as const;

export const NODE_KINDS: Readonly<Record<string, NodeKind>> = {
  doc: { attrs: {}, since: 1 },
  text: { attrs: {}, since: 1 },
  message: {
    attrs: {
      blockId: "",
      messageId: "",
      orderKey: "",
      createdAt: "",
      updatedAt: "",
      editedAt: "",
      role: "user",
      editable: "true",
    },
    since: 1,
  },
  paragraph: { attrs: BLOCK_ID, since: 1 },
  heading: { attrs: { level: "1", ...BLOCK_ID }, since: 1 },
  blockquote: { attrs: BLOCK_ID, since: 1 },
  code_block: { attrs: { lang: "", ...BLOCK_ID }, since: 1 },
  bullet_list: { attrs: BLOCK_ID, since: 1 },
  ordered_list: { attrs: { order: "1", ...BLOCK_ID }, since: 1 },
  list_item: { attrs: BLOCK_ID, since: 1 },
  todo_list: { attrs: BLOCK_ID, since: 6 },
  todo_item: { attrs: { checked: "false", ...BLOCK_ID }, since: 2 },
  callout: { attrs: { tone: "info", ...BLOCK_ID }, since: 2 },
  section: { attrs: BLOCK_ID, since: 5 },
  image: {
    attrs: {
      contentType: "image/png",
      sha256: "",
      width: "",
      height: "",
      localUri: "",
      caption: "",
      ...BLOCK_ID,
      widthPct: 0,
    },
    since: 1,
  },
  audio: { attrs: { audioId: "", duration: "0", ...BLOCK_ID }, since: 1 },
  card: { attrs: { card: "{}", ...BLOCK_ID }, since: 1 },
  divider: { attrs: BLOCK_ID, since: 1 },
  toggle: { attrs: { open: "true", ...BLOCK_ID }, since: 1 },
  columns: { attrs: BLOCK_ID, since: 1 },
  column: { attrs: { ratio: "1" }, since: 1 },
  table: { attrs: BLOCK_ID, since: 1 },
  table_row: { attrs: {}, since: 1 },
  table_cell: { attrs: { header: "false" }, since: 1 },
  sync_block: { attrs: { ref: "", ...BLOCK_ID }, since: 1 },
};

/** Mark kinds, in schema order; all are known since version 1. */
export const MARK_KINDS = ["link", "em", "strong", "code"] as const;
export type MarkKind = (typeof MARK_KINDS)[number];

/** Attributes whose being set raises the version a node needs. */
export const ATTRIBUTE_VERSIONS: Readonly<Record<string, Readonly<Record<string, number>>>> = {
  message: { blockId: 4 },
  image: { caption: 3, widthPct: 3 },
};

export function nodeKind(name: string): NodeKind | undefined {
  return Object.prototype.hasOwnProperty.call(NODE_KINDS, name) ? NODE_KINDS[name] : undefined;
}

export function isMarkKind(name: string): name is MarkKind {
  return (MARK_KINDS as readonly string[]).includes(name);
}

/** Whether nodes of this kind carry a block identity. */
export function declaresBlockId(name: string): boolean {
  const kind = nodeKind(name);
  return kind !== undefined && "blockId" in kind.attrs;
}

/**
 * An attribute counts as set when present, not null, and its text differs
 * from the text of its default.
 */
export function isAttrSet(kind: string, attr: string, value: unknown): boolean {
  if (value === undefined || value === null) return false;
  const fallback = nodeKind(kind)?.attrs[attr];
  return String(value) !== String(fallback ?? "");
}

/** The lowest schema version that knows each node and mark kind. */
export const MIN_DOC_VERSION: Readonly<Record<string, number>> = {
  ...Object.fromEntries(Object.entries(NODE_KINDS).map(([name, kind]) => [name, kind.since])),
  ...Object.fromEntries(MARK_KINDS.map((name) => [name, 1])),
};
