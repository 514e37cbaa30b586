import type { Token } from "markdown-it";
import { randomUuid } from "../../lib/randomUuid";
import type { BlockJson, MarkJson } from "../schema/blockJson";
import { MARK_KINDS, nodeKind } from "../schema/blockKinds";
import { createMessageMarkdown } from "./messageMarkdown";

// Raw HTML is recognised so that it can be kept as literal text.
const markdown = createMessageMarkdown();

interface TokenNode {
  token: Token;
  children: TokenNode[];
}

function foldTokens(tokens: Token[]): TokenNode[] {
  const root: TokenNode[] = [];
  const stack: TokenNode[] = [];
  for (const token of tokens) {
    const siblings = stack.length > 0 ? stack[stack.length - 1].children : root;
    if (token.nesting === 1) {
      const node = { token, children: [] };
      siblings.push(node);
      stack.push(node);
    } else if (token.nesting === -1) {
      stack.pop();
    } else {
      siblings.push({ token, children: [] });
    }
  }
  return root;
}

/**
 * A node of `type` with every declared attribute (defaults, then `attrs`)
 * and, for identified kinds, a new block id.
 */
export function makeNode(type: string, attrs: Record<string, unknown> = {}, content?: BlockJson[]): BlockJson {
  const declared = nodeKind(type)?.attrs ?? {};
  const node: BlockJson = { type, attrs: { ...declared, ...attrs } };
  if ("blockId" in declared && !attrs.blockId) node.attrs!.blockId = randomUuid();
  if (content && content.length > 0) node.content = content;
  return node;
}

const plainText = (text: string): BlockJson => ({ type: "text", text });

const markOrder = (mark: MarkJson) => (MARK_KINDS as readonly string[]).indexOf(mark.type);

function textNode(text: string, marks: Array<MarkJson | null>): BlockJson {
  const node: BlockJson = { type: "text", text };
  const present: MarkJson[] = [];
  for (const mark of marks) {
    if (mark && !present.some((m) => m.type === mark.type)) present.push(mark);
  }
  if (present.length > 0) node.marks = present.sort((a, b) => markOrder(a) - markOrder(b));
  return node;
}

/** Inline tokens as lines of text nodes, split at soft and hard breaks. */
function inlineLines(tokens: Token[] | null): BlockJson[][] {
  const lines: BlockJson[][] = [[]];
  // Openings of marks the schema lacks push null, so each closing still pops
  // its own opening.
  const marks: Array<MarkJson | null> = [];
  const add = (node: BlockJson) => {
    if ((node.text ?? "").length > 0) lines[lines.length - 1].push(node);
  };
  for (const token of tokens ?? []) {
    switch (token.type) {
      case "text":
        add(textNode(token.content, marks));
        break;
      case "code_inline":
        add(textNode(token.content, [...marks, { type: "code" }]));
        break;
      case "strong_open":
        marks.push({ type: "strong" });
        break;
      case "em_open":
        marks.push({ type: "em" });
        break;
      case "link_open":
        marks.push({ type: "link", attrs: { href: String(token.attrGet("href") ?? ""), title: String(token.attrGet("title") ?? "") } });
        break;
      case "softbreak":
      case "hardbreak":
        lines.push([]);
        break;
      case "image":
        add(plainText(token.content || String(token.attrGet("src") ?? "")));
        break;
      case "html_inline":
        add(plainText(token.content));
        break;
      default:
        if (token.nesting === 1) marks.push(null);
        else if (token.nesting === -1) marks.pop();
        else if (token.content) add(textNode(token.content, marks));
    }
  }
  return lines;
}

function inlineOf(node: TokenNode): Token[] | null {
  const inline = node.children.find((child) => child.token.type === "inline");
  return inline ? inline.token.children : null;
}

function codeBlock(token: Token, lang: string): BlockJson {
  const code = token.content.endsWith("\n") ? token.content.slice(0, -1) : token.content;
  return makeNode("code_block", { lang }, code ? [plainText(code)] : undefined);
}

function listItem(node: TokenNode): BlockJson {
  const blocks = node.children.flatMap(toBlocks);
  if (blocks[0]?.type !== "paragraph") blocks.unshift(makeNode("paragraph"));
  return makeNode("list_item", {}, blocks);
}

function tableRows(node: TokenNode): BlockJson[] {
  const rows: BlockJson[] = [];
  for (const section of node.children) {
    for (const row of section.children) {
      if (row.token.type !== "tr_open") continue;
      const cells = row.children.map((cell) => {
        const firstLine = inlineLines(inlineOf(cell))[0] ?? [];
        return makeNode("table_cell", { header: cell.token.type === "th_open" ? "true" : "false" }, [
          makeNode("paragraph", {}, firstLine),
        ]);
      });
      if (cells.length > 0) rows.push(makeNode("table_row", {}, cells));
    }
  }
  return rows;
}

function orderedListStart(token: Token): string {
  const start = Math.floor(Number(token.attrGet("start")));
  return Number.isFinite(start) && start !== 0 ? String(start) : "1";
}

function toBlocks(node: TokenNode): BlockJson[] {
  const { token } = node;
  switch (token.type) {
    case "heading_open": {
      const level = Math.min(3, Math.max(1, Number(token.tag.slice(1)) || 1));
      // The lines of a setext heading are one heading: keep a space between them.
      const lines = inlineLines(inlineOf(node)).filter((line) => line.length > 0);
      return [makeNode("heading", { level: String(level) }, lines.flatMap((line, i) => (i > 0 ? [plainText(" "), ...line] : line)))];
    }
    case "paragraph_open": {
      const lines = inlineLines(inlineOf(node)).filter((line) => line.length > 0);
      if (lines.length === 0) return [makeNode("paragraph")];
      return lines.map((line) => makeNode("paragraph", {}, line));
    }
    case "bullet_list_open":
      return [makeNode("bullet_list", {}, node.children.map(listItem))];
    case "ordered_list_open":
      return [makeNode("ordered_list", { order: orderedListStart(token) }, node.children.map(listItem))];
    case "list_item_open":
      return [listItem(node)];
    case "blockquote_open": {
      const blocks = node.children.flatMap(toBlocks);
      // A quote must hold at least one block.
      return [makeNode("blockquote", {}, blocks.length > 0 ? blocks : [makeNode("paragraph")])];
    }
    case "fence":
      return [codeBlock(token, token.info.trim().split(/\s+/)[0] ?? "")];
    case "code_block":
      return [codeBlock(token, "")];
    case "hr":
      return [makeNode("divider")];
    case "table_open":
      return [makeNode("table", {}, tableRows(node))];
    case "html_block":
      return token.content
        .split("\n")
        .map((line) => line.trim())
        .filter((line) => line.length > 0)
        .map((line) => makeNode("paragraph", {}, [plainText(line)]));
    default: {
      const blocks = node.children.flatMap(toBlocks);
      if (blocks.length === 0 && token.content) return [makeNode("paragraph", {}, [plainText(token.content)])];
      return blocks;
    }
  }
}

/**
 * Parses a message's markdown text into blocks. Raw HTML stays literal text,
 * heading levels past 3 become 3, and each line of a paragraph becomes a
 * paragraph of its own. A blank text gives no blocks.
 */
export function markdownToBlocks(text: string): BlockJson[] {
  return readMarkdown(text).blocks;
}

const isHtml = (token: Token) => token.type === "html_block" || token.type === "html_inline";

/**
 * `markdownToBlocks`, also telling whether the text held raw HTML, which
 * the blocks keep as literal text and a renderer would not show as written.
 */
export function readMarkdown(text: string): { blocks: BlockJson[]; hasHtml: boolean } {
  if (text.trim().length === 0) return { blocks: [], hasHtml: false };
  const tokens = markdown.parse(text, {});
  const hasHtml = tokens.some((token) => isHtml(token) || (token.children ?? []).some(isHtml));
  return { blocks: foldTokens(tokens).flatMap(toBlocks), hasHtml };
}
