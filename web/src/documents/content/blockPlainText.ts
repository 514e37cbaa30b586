import type { BlockJson } from "../schema/blockJson";

const LINE_ENDED = new Set(["paragraph", "heading", "list_item"]);

/** The text of a node without any markup; paragraphs, headings and list items end in a line break. */
export function blockPlainText(node: BlockJson): string {
  if (node.type === "text") return node.text ?? "";
  const text = (node.content ?? []).map(blockPlainText).join("");
  return LINE_ENDED.has(node.type) ? `${text}\n` : text;
}
