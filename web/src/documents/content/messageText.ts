import type { BlockJson } from "../schema/blockJson";
import { writeInline, type EscapeLevel } from "./inlineMarkdown";
import { readMarkdown } from "./markdownToBlocks";
import { createMessageMarkdown } from "./messageMarkdown";
import { formBlocks, withoutMarks, type FormBlock, type FormMark } from "./textForm";

// A message's blocks written back as the markdown-like text that the chat
// view shows and an edit starts from. The text must read back as the same
// blocks and render as what they hold, or every trip through it would change
// the message: so each text is parsed again, and when it does not read back
// as written it is written once more with more escaping, and as a last
// resort without the marks that would not survive.

const markdown = createMessageMarkdown();

type ListMarker = "-" | "*";

// A line the list marker would turn into a divider ("- ---").
const DIVIDER_LINE = /^([-*_])( *\1){2,} *$/;

// Longer than any run of its character in the code; tildes when the
// language holds a backtick, which a backtick fence's info may not.
function codeFence(code: string, lang: string): string {
  const mark = lang.includes("`") ? "~" : "`";
  const longest = Math.max(0, ...(code.match(mark === "~" ? /~+/g : /`+/g) ?? []).map((run) => run.length));
  return mark.repeat(Math.max(3, longest + 1));
}

function prefixLines(text: string, first: string, rest: string): string {
  return text
    .split("\n")
    .map((line, i) => (line ? (i === 0 ? first : rest) + line : i === 0 ? first.trimEnd() : ""))
    .join("\n");
}

function listItemText(item: FormBlock[], marker: ListMarker, level: EscapeLevel): string {
  const inner = writeBlocks(item, level).replace(/\n+$/, "");
  if (!inner) return `${marker}\n`;
  const first = inner.split("\n", 1)[0];
  // Content that would read as a divider after the marker starts on the next line.
  if (DIVIDER_LINE.test(`${marker} ${first}`)) return `${marker}\n${prefixLines(inner, "  ", "  ")}\n`;
  return `${prefixLines(inner, `${marker} `, "  ")}\n`;
}

function blockText(block: FormBlock, level: EscapeLevel, marker: ListMarker): string {
  switch (block.type) {
    case "paragraph":
      return `${writeInline(block.inline, level, markdown)}\n`;
    case "heading": {
      const inline = writeInline(block.inline, level, markdown);
      return `${"#".repeat(block.level)}${inline ? ` ${inline}` : ""}\n`;
    }
    case "blockquote": {
      const inner = writeBlocks(block.blocks, level).replace(/\n+$/, "");
      return inner ? `${inner.split("\n").map((line) => (line ? `> ${line}` : ">")).join("\n")}\n` : ">\n";
    }
    case "code_block": {
      const fence = codeFence(block.code, block.lang);
      return `${fence}${block.lang}\n${block.code}\n${fence}\n`;
    }
    case "bullet_list":
      return block.items.map((item) => listItemText(item, marker, level)).join("");
    case "divider":
      return "---\n";
  }
}

// Whether a block written as `text` may start on the line after `previous`
// and still read back as a block of its own: after a heading anything may;
// after a paragraph whatever interrupts a paragraph (each line of a
// paragraph reads back as a paragraph of its own). A divider there would
// underline the paragraph into a heading, a list item that starts on the
// line after its marker cannot interrupt it, and a line after a quote or a
// list would run on into it.
function followsOnNextLine(previous: FormBlock, next: FormBlock, text: string): boolean {
  if (previous.type === "heading") return true;
  if (previous.type !== "paragraph") return false;
  if (next.type === "bullet_list") return /^[-*] \S/.test(text) && !DIVIDER_LINE.test(text.split("\n", 1)[0]);
  return next.type !== "divider";
}

/**
 * Sibling blocks as text, each ending in a line break, parted by a blank
 * line unless the next may follow on the next line. Adjacent lists take
 * turns with their marker, or they would read back as one list.
 */
function writeBlocks(blocks: readonly FormBlock[], level: EscapeLevel): string {
  let out = "";
  let previous: FormBlock | null = null;
  let marker: ListMarker = "-";
  for (const block of blocks) {
    if (block.type === "bullet_list") marker = previous?.type === "bullet_list" && marker === "-" ? "*" : "-";
    const text = blockText(block, level, marker);
    if (previous && !followsOnNextLine(previous, block, text)) out += "\n";
    out += text;
    previous = block;
  }
  return out;
}

/** Three or more line breaks become two, and the ends are trimmed. */
export function tidyMessageText(text: string): string {
  return text.replace(/\n{3,}/g, "\n\n").trim();
}

/** How a message's text is written: its form (marks that survive) and the escaping. */
export interface TextWriting {
  keep: (mark: FormMark) => boolean;
  level: EscapeLevel;
}

const KEEP_ALL = () => true;
const KEEP_LINKS_AND_CODE = (mark: FormMark) => mark.type === "link" || mark.type === "code";
const KEEP_NONE = () => false;

const WRITINGS: readonly TextWriting[] = [KEEP_ALL, KEEP_LINKS_AND_CODE, KEEP_NONE].flatMap((keep) =>
  (["raw", "light", "full"] as const).map((level) => ({ keep, level })),
);

const sameForm = (a: readonly FormBlock[], b: readonly FormBlock[]) => JSON.stringify(a) === JSON.stringify(b);

// Lines of unmarked text without ASCII punctuation (most chat messages)
// mean nothing to markdown: written as they are, they read back as they are.
const isPlainProse = (form: readonly FormBlock[]) =>
  form.every((block) => block.type === "paragraph" && block.inline.every((run) => run.marks.length === 0 && !/[!-/:-@[-`{-~]/.test(run.text)));

// Reading a note's messages writes each one; most notes are read again and
// again unchanged.
const CACHE_LIMIT = 1000;
const chosen = new Map<string, { writing: TextWriting; text: string }>();

/**
 * The first writing (least escaping, most marks kept) whose text reads back
 * as the blocks' form, with that text.
 */
export function chooseTextWriting(blocks: readonly BlockJson[]): { writing: TextWriting; text: string } {
  const form = formBlocks(blocks);
  const key = JSON.stringify(form);
  const cached = chosen.get(key);
  if (cached) return cached;
  let result: { writing: TextWriting; text: string } | null = null;
  if (isPlainProse(form)) result = { writing: WRITINGS[0], text: tidyMessageText(writeBlocks(form, "raw")) };
  else for (const writing of WRITINGS) {
    const kept = withoutMarks(form, writing.keep);
    const text = tidyMessageText(writeBlocks(kept, writing.level));
    result = { writing, text };
    // Raw HTML would render as markup where the blocks hold its literal text.
    const readBack = readMarkdown(text);
    if (!readBack.hasHtml && sameForm(formBlocks(readBack.blocks), kept)) break;
  }
  if (chosen.size >= CACHE_LIMIT) chosen.delete(chosen.keys().next().value as string);
  chosen.set(key, result!);
  return result!;
}

/** Writes some of a message's blocks the way `writing` says, untrimmed. */
export function writeMessageBlocks(blocks: readonly BlockJson[], writing: TextWriting): string {
  return writeBlocks(withoutMarks(formBlocks(blocks), writing.keep), writing.level);
}

/** The markdown-like text of a message node: what the chat view and the index show. */
export function messageText(message: BlockJson): string {
  return chooseTextWriting(message.content ?? []).text;
}
