import { attrText, type BlockJson } from "../schema/blockJson";

function markedText(node: BlockJson): string {
  let text = node.text ?? "";
  const has = (type: string) => node.marks?.find((mark) => mark.type === type);
  if (has("code")) text = `\`${text}\``;
  if (has("strong")) text = `**${text}**`;
  if (has("em")) text = `*${text}*`;
  const link = has("link");
  const href = link?.attrs?.href;
  if (link && typeof href === "string" && href) text = `[${text}](${href})`;
  return text;
}

const childrenText = (node: BlockJson) => (node.content ?? []).map(blockText).join("");

function headingHashes(node: BlockJson): string {
  const level = Math.floor(Number(node.attrs?.level));
  return "#".repeat(Number.isFinite(level) && level >= 1 ? Math.min(level, 3) : 1);
}

const BRACKETED: Record<string, string> = {
  columns: "[分栏]",
  table: "[表格]",
  card: "[卡片]",
  divider: "---",
  sync_block: "[同步块]",
};

/** The markdown-like text of one node, before the message-level clean-up. */
export function blockText(node: BlockJson): string {
  switch (node.type) {
    case "text":
      return markedText(node);
    case "paragraph":
      return `${childrenText(node)}\n`;
    case "heading":
      return `${headingHashes(node)} ${childrenText(node)}\n`;
    case "blockquote":
      return `${childrenText(node)
        .trim()
        .split("\n")
        .map((line) => `> ${line}`)
        .join("\n")}\n`;
    case "code_block":
      return `\`\`\`${attrText(node, "lang")}\n${childrenText(node)}\n\`\`\`\n`;
    case "list_item":
      return `- ${childrenText(node).trim()}\n`;
    case "bullet_list":
    case "ordered_list":
    case "toggle":
    case "todo_list":
    case "callout":
    case "section":
      return childrenText(node);
    case "todo_item":
      return `- [${attrText(node, "checked") === "true" ? "x" : " "}] ${childrenText(node).trim()}\n`;
    default:
      return `${BRACKETED[node.type] ?? `[${node.type}]`}\n`;
  }
}

/** Three or more line breaks become two, and the ends are trimmed. */
export function tidyMessageText(text: string): string {
  return text.replace(/\n{3,}/g, "\n\n").trim();
}

/** The markdown-like text of a message node: what the chat view and the index show. */
export function messageText(message: BlockJson): string {
  return tidyMessageText(childrenText(message));
}
