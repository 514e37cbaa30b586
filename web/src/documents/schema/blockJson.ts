// ProseMirror's JSON form of document nodes, as the conversions and the chat
// view pass them around.

export interface MarkJson {
  type: string;
  attrs?: Record<string, unknown>;
}

export interface BlockJson {
  type: string;
  attrs?: Record<string, unknown>;
  content?: BlockJson[];
  text?: string;
  marks?: MarkJson[];
}

/** An attribute as text; missing and null read as the empty text. */
export function attrText(node: BlockJson, name: string): string {
  const value = node.attrs?.[name];
  return value === undefined || value === null ? "" : String(value);
}

/** An attribute as a number; missing or not a number reads as 0. */
export function attrNumber(node: BlockJson, name: string): number {
  const value = Number(node.attrs?.[name] ?? 0);
  return Number.isFinite(value) ? value : 0;
}
