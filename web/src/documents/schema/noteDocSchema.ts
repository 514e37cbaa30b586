import { Schema, type AttributeSpec, type NodeSpec, type Node as PmNode } from "prosemirror-model";
import { marks as basicMarks } from "prosemirror-schema-basic";
import { NODE_KINDS } from "./blockKinds";
import { formatRelativeTime } from "./formatRelativeTime";

function attrsOf(kind: string): Record<string, AttributeSpec> {
  const specs: Record<string, AttributeSpec> = {};
  for (const [name, fallback] of Object.entries(NODE_KINDS[kind].attrs)) specs[name] = { default: fallback };
  return specs;
}

function text(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

/** The label a message shows on hover: role, and how long ago it was written. */
export function messageLabel(role: unknown, createdAt: unknown): string {
  const who = role === "assistant" ? "AI" : "我";
  return `${who} · ${formatRelativeTime(Number(createdAt) || 0)}`;
}

function classedDiv(
  className: string,
  kind: string,
  extra: Partial<NodeSpec> = {},
  dataAttrs: Record<string, string> = {},
): NodeSpec {
  const attrs = attrsOf(kind);
  return {
    attrs,
    ...extra,
    parseDOM: [
      {
        tag: `div.${className}`,
        getAttrs(dom: HTMLElement) {
          const parsed: Record<string, string> = {};
          for (const [attr, dataName] of Object.entries(dataAttrs)) {
            const value = dom.getAttribute(dataName);
            if (value !== null) parsed[attr] = value;
          }
          return parsed;
        },
      },
    ],
    toDOM(node: PmNode) {
      const dom: Record<string, string> = { class: className };
      for (const [attr, dataName] of Object.entries(dataAttrs)) dom[dataName] = text(node.attrs[attr]);
      return extra.content ? ["div", dom, 0] : ["div", dom];
    },
  };
}

function leafDiv(className: string, kind: string, label: (node: PmNode) => string, dataAttrs: Record<string, string> = {}): NodeSpec {
  const base = classedDiv(className, kind, { group: "block", atom: true }, dataAttrs);
  return {
    ...base,
    toDOM(node: PmNode) {
      const dom: Record<string, string> = { class: className };
      for (const [attr, dataName] of Object.entries(dataAttrs)) dom[dataName] = text(node.attrs[attr]);
      return ["div", dom, label(node)];
    },
  };
}

function plainBlock(tag: string, kind: string, extra: Partial<NodeSpec>): NodeSpec {
  return { attrs: attrsOf(kind), ...extra, parseDOM: [{ tag }], toDOM: () => [tag, 0] };
}

function headingLevel(value: unknown): number {
  const level = Math.floor(Number(value));
  return Number.isFinite(level) ? Math.min(3, Math.max(1, level)) : 1;
}

// Node order matters: `paragraph` is the first kind of the block group, so
// it is what ProseMirror fills in by default.
const nodes: Record<string, NodeSpec> = {
  doc: { content: "message*" },
  text: { group: "inline" },
  message: {
    attrs: attrsOf("message"),
    content: "block*",
    defining: true,
    parseDOM: [
      {
        tag: "div.crdt-message",
        getAttrs(dom: HTMLElement) {
          const parsed: Record<string, string> = {};
          const blockId = dom.getAttribute("data-block-id");
          const role = dom.getAttribute("data-role");
          const editable = dom.getAttribute("data-editable");
          if (blockId) parsed.blockId = blockId;
          if (role) parsed.role = role === "assistant" ? "assistant" : "user";
          if (editable === "true" || editable === "false") parsed.editable = editable;
          return parsed;
        },
      },
    ],
    toDOM(node) {
      const { blockId, messageId, role, editable, createdAt } = node.attrs;
      return [
        "div",
        {
          class: "crdt-message",
          "data-block-id": text(blockId) || text(messageId),
          "data-role": text(role),
          "data-editable": text(editable),
          "data-label": messageLabel(role, createdAt),
        },
        0,
      ];
    },
  },
  paragraph: plainBlock("p", "paragraph", { content: "inline*", group: "block" }),
  heading: {
    attrs: attrsOf("heading"),
    content: "inline*",
    group: "block",
    parseDOM: [1, 2, 3].map((level) => ({ tag: `h${level}`, attrs: { level: String(level) } })),
    toDOM: (node) => [`h${headingLevel(node.attrs.level)}`, 0],
  },
  blockquote: plainBlock("blockquote", "blockquote", { content: "block+", group: "block", defining: true }),
  code_block: {
    attrs: attrsOf("code_block"),
    content: "text*",
    marks: "",
    group: "block",
    code: true,
    defining: true,
    parseDOM: [{ tag: "pre", preserveWhitespace: "full" }],
    toDOM: () => ["pre", ["code", 0]],
  },
  bullet_list: plainBlock("ul", "bullet_list", { content: "list_item+", group: "block" }),
  ordered_list: {
    attrs: attrsOf("ordered_list"),
    content: "list_item+",
    group: "block",
    parseDOM: [{ tag: "ol" }],
    toDOM: (node) => ["ol", { start: text(node.attrs.order) }, 0],
  },
  list_item: plainBlock("li", "list_item", { content: "paragraph block*", defining: true }),
  todo_list: classedDiv("crdt-todo-list", "todo_list", { content: "todo_item+", group: "block", defining: true }),
  todo_item: classedDiv("crdt-todo", "todo_item", { content: "inline*", group: "block" }, { checked: "data-checked" }),
  callout: classedDiv("crdt-callout", "callout", { content: "block+", group: "block", defining: true }, { tone: "data-tone" }),
  section: classedDiv("crdt-section", "section", { content: "block+", group: "block", defining: true }),
  image: leafDiv("crdt-image", "image", (node) => (node.attrs.sha256 ? "🖼 图片" : "图片未同步"), { sha256: "data-sha256" }),
  audio: leafDiv("crdt-audio", "audio", (node) => `🎙 ${text(node.attrs.duration)}s`),
  card: leafDiv("crdt-card", "card", () => "卡片"),
  divider: { attrs: attrsOf("divider"), group: "block", parseDOM: [{ tag: "hr" }], toDOM: () => ["hr"] },
  toggle: classedDiv("crdt-toggle", "toggle", { content: "block+", group: "block" }),
  columns: classedDiv("crdt-columns", "columns", { content: "column+", group: "block" }),
  column: classedDiv("crdt-column", "column", { content: "block+" }),
  table: classedDiv("crdt-table", "table", { content: "table_row+", group: "block", isolating: true }),
  table_row: classedDiv("crdt-row", "table_row", { content: "table_cell+" }),
  table_cell: classedDiv("crdt-cell", "table_cell", { content: "block+", isolating: true }, { header: "data-header" }),
  sync_block: leafDiv("crdt-sync", "sync_block", () => "同步块（暂未启用）"),
};

/** The ProseMirror schema of a note document: messages holding blocks. */
export const NoteDocSchema = new Schema({
  nodes,
  marks: { link: basicMarks.link, em: basicMarks.em, strong: basicMarks.strong, code: basicMarks.code },
});
