// The composer's markdown format buttons, as pure edits of text and selection.

export interface TextSelection {
  text: string;
  start: number;
  end: number;
}

export type FormatKind = "bold" | "italic" | "code" | "quote" | "bullet" | "ordered";

export const FORMAT_BUTTONS: { kind: FormatKind; label: string }[] = [
  { kind: "bold", label: "粗体" },
  { kind: "italic", label: "斜体" },
  { kind: "code", label: "行内代码" },
  { kind: "quote", label: "引用" },
  { kind: "bullet", label: "无序列表" },
  { kind: "ordered", label: "有序列表" },
];

const WRAPS: Partial<Record<FormatKind, string>> = { bold: "**", italic: "*", code: "`" };
const PREFIXES: Partial<Record<FormatKind, string>> = { quote: "> ", bullet: "- ", ordered: "1. " };
const PLACEHOLDER = "文本";

/**
 * Wraps the selection (or the word "文本") in the marks and selects the
 * wrapped text, or puts a prefix at the start of the caret's line and shifts
 * the selection by it.
 */
export function applyFormat(kind: FormatKind, { text, start, end }: TextSelection): TextSelection {
  const wrap = WRAPS[kind];
  if (wrap) {
    const inner = start === end ? PLACEHOLDER : text.slice(start, end);
    const next = text.slice(0, start) + wrap + inner + wrap + text.slice(end);
    return { text: next, start: start + wrap.length, end: start + wrap.length + inner.length };
  }
  const prefix = PREFIXES[kind] ?? "";
  const lineStart = text.lastIndexOf("\n", start - 1) + 1;
  return {
    text: text.slice(0, lineStart) + prefix + text.slice(lineStart),
    start: start + prefix.length,
    end: end + prefix.length,
  };
}
