import { attrText, type BlockJson } from "../schema/blockJson";

// What a message's markdown-like text can hold of its blocks. Writing a
// message as text keeps exactly this much, and parsing that text back gives
// blocks with the same form, so comparing forms tells whether a written text
// reads back as written.

/** An inline mark as text keeps it: a link only by its address. */
export interface FormMark {
  type: "link" | "em" | "strong" | "code";
  href?: string;
}

export interface FormText {
  text: string;
  marks: FormMark[];
}

export type FormBlock =
  | { type: "paragraph"; inline: FormText[] }
  | { type: "heading"; level: number; inline: FormText[] }
  | { type: "blockquote"; blocks: FormBlock[] }
  | { type: "code_block"; lang: string; code: string }
  | { type: "bullet_list"; items: FormBlock[][] }
  | { type: "divider" };

const MARK_ORDER: readonly FormMark["type"][] = ["link", "em", "strong", "code"];

/** Kinds that stand in the text as their bracketed name. */
const BRACKETED: Readonly<Record<string, string>> = {
  columns: "[分栏]",
  table: "[表格]",
  card: "[卡片]",
  sync_block: "[同步块]",
};

/** Kinds whose children stand in the text in their place. */
const TRANSPARENT = new Set(["section", "toggle", "callout", "todo_list"]);

function formMarks(node: BlockJson): FormMark[] {
  const marks: FormMark[] = [];
  for (const mark of node.marks ?? []) {
    const type = mark.type as FormMark["type"];
    if (!MARK_ORDER.includes(type) || marks.some((m) => m.type === type)) continue;
    if (type === "link") {
      const href = mark.attrs?.href;
      if (typeof href === "string" && href) marks.push({ type, href });
    } else {
      marks.push({ type });
    }
  }
  return marks.sort((a, b) => MARK_ORDER.indexOf(a.type) - MARK_ORDER.indexOf(b.type));
}

export const sameMarks = (a: readonly FormMark[], b: readonly FormMark[]) =>
  a.length === b.length && a.every((mark, i) => mark.type === b[i].type && mark.href === b[i].href);

function pushRun(runs: FormText[], text: string, marks: FormMark[]): void {
  if (text.length === 0) return;
  const last = runs.at(-1);
  if (last && sameMarks(last.marks, marks)) last.text += text;
  else runs.push({ text, marks });
}

const isEmphasis = (mark: FormMark) => mark.type === "em" || mark.type === "strong";
const hasMark = (marks: readonly FormMark[], mark: FormMark) => marks.some((m) => m.type === mark.type);

// Emphasis cannot begin or end at a blank, so blanks at the edge of an
// emphasised run lie outside the emphasis that begins or ends there.
function blanksOutsideEmphasis(runs: FormText[]): FormText[] {
  const result: FormText[] = [];
  runs.forEach((run, i) => {
    if (!run.marks.some(isEmphasis) || run.marks.some((m) => m.type === "code")) {
      pushRun(result, run.text, run.marks);
      return;
    }
    const before = runs[i - 1]?.marks ?? [];
    const after = runs[i + 1]?.marks ?? [];
    const edge = (neighbour: readonly FormMark[]) => run.marks.filter((m) => !isEmphasis(m) || hasMark(neighbour, m));
    if (run.text.trim() === "") {
      pushRun(result, run.text, run.marks.filter((m) => !isEmphasis(m) || (hasMark(before, m) && hasMark(after, m))));
      return;
    }
    const lead = /^\s*/.exec(run.text)![0];
    const tail = /\s*$/.exec(run.text)![0];
    pushRun(result, lead, edge(before));
    pushRun(result, run.text.slice(lead.length, run.text.length - tail.length), run.marks);
    pushRun(result, tail, edge(after));
  });
  return result;
}

/** Text runs without empty ones, neighbours with the same marks merged. */
export function formInline(nodes: readonly BlockJson[] | undefined): FormText[] {
  const runs: FormText[] = [];
  for (const node of nodes ?? []) pushRun(runs, node.text ?? "", formMarks(node));
  return blanksOutsideEmphasis(runs);
}

// Blanks at the ends of a line are not kept in text (code keeps its own).
function trimInline(runs: FormText[]): FormText[] {
  const trimmed = runs.map((run) => ({ ...run }));
  const isCode = (run: FormText) => run.marks.some((mark) => mark.type === "code");
  while (trimmed.length > 0 && !isCode(trimmed[0]) && (trimmed[0].text = trimmed[0].text.replace(/^\s+/, "")) === "") trimmed.shift();
  while (trimmed.length > 0 && !isCode(trimmed.at(-1)!) && (trimmed.at(-1)!.text = trimmed.at(-1)!.text.replace(/\s+$/, "")) === "") trimmed.pop();
  return trimmed;
}

const plainParagraph = (text: string): FormBlock => ({ type: "paragraph", inline: [{ text, marks: [] }] });

function flatten(blocks: readonly BlockJson[]): BlockJson[] {
  return blocks.flatMap((block) => (TRANSPARENT.has(block.type) ? flatten(block.content ?? []) : [block]));
}

function headingLevel(block: BlockJson): number {
  const level = Math.floor(Number(block.attrs?.level));
  return Number.isFinite(level) && level >= 1 ? Math.min(level, 3) : 1;
}

// A to-do item reads as a list item whose text begins with its box.
function todoItem(block: BlockJson): FormBlock[] {
  const box = attrText(block, "checked") === "true" ? "[x]" : "[ ]";
  const inline = trimInline(formInline(block.content));
  return paragraphLines(formInline([{ type: "text", text: `${box}${inline.length > 0 ? " " : ""}` }, ...toNodes(inline)]));
}

const toNodes = (runs: FormText[]): BlockJson[] =>
  runs.map((run) => ({ type: "text", text: run.text, marks: run.marks.map((m) => (m.href ? { type: m.type, attrs: { href: m.href } } : { type: m.type })) }));

// Each line of a paragraph reads back as a paragraph of its own.
function paragraphLines(runs: FormText[]): FormBlock[] {
  const lines: FormText[][] = [[]];
  for (const run of runs) {
    run.text.split("\n").forEach((part, i) => {
      if (i > 0) lines.push([]);
      pushRun(lines[lines.length - 1], part, run.marks);
    });
  }
  return lines.map(trimInline).filter((inline) => inline.length > 0).map((inline) => ({ type: "paragraph", inline }));
}

function formBlock(block: BlockJson): FormBlock[] {
  switch (block.type) {
    case "paragraph":
      return paragraphLines(formInline(block.content));
    case "heading": {
      const inline = formInline(block.content).map((run) => ({ ...run, text: run.text.replace(/\n/g, " ") }));
      return [{ type: "heading", level: headingLevel(block), inline: trimInline(inline) }];
    }
    case "blockquote":
      return [{ type: "blockquote", blocks: formBlocks(block.content ?? []) }];
    case "code_block": {
      const code = (block.content ?? []).map((child) => child.text ?? "").join("");
      // The message text never holds three line breaks in a row.
      return [{ type: "code_block", lang: attrText(block, "lang"), code: code.replace(/\n{3,}/g, "\n\n") }];
    }
    case "bullet_list":
    case "ordered_list":
      return [{ type: "bullet_list", items: (block.content ?? []).map((item) => formBlocks(item.content ?? [])) }];
    case "list_item":
      return [{ type: "bullet_list", items: [formBlocks(block.content ?? [])] }];
    case "divider":
      return [{ type: "divider" }];
    default:
      return [plainParagraph(BRACKETED[block.type] ?? `[${block.type}]`)];
  }
}

/**
 * The text form of sibling blocks: containers give their children, adjacent
 * to-do items one list, ordered lists bullet lists, empty paragraphs nothing,
 * and kinds text cannot hold their bracketed name.
 */
export function formBlocks(blocks: readonly BlockJson[]): FormBlock[] {
  const result: FormBlock[] = [];
  let previous: string | null = null;
  for (const block of flatten(blocks)) {
    if (block.type === "todo_item") {
      const last = result.at(-1);
      if (last?.type === "bullet_list" && previous === "todo_item") last.items.push(todoItem(block));
      else result.push({ type: "bullet_list", items: [todoItem(block)] });
      previous = block.type;
      continue;
    }
    const forms = formBlock(block);
    if (forms.length === 0) continue;
    result.push(...forms);
    previous = block.type;
  }
  return result;
}

/** Drops the marks for which `keep` answers false. */
export function withoutMarks(blocks: readonly FormBlock[], keep: (mark: FormMark) => boolean): FormBlock[] {
  const inline = (runs: FormText[]): FormText[] => {
    const kept: FormText[] = [];
    for (const run of runs) pushRun(kept, run.text, run.marks.filter(keep));
    return kept;
  };
  return blocks.map((block): FormBlock => {
    switch (block.type) {
      case "paragraph":
      case "heading":
        return { ...block, inline: inline(block.inline) };
      case "blockquote":
        return { ...block, blocks: withoutMarks(block.blocks, keep) };
      case "bullet_list":
        return { ...block, items: block.items.map((item) => withoutMarks(item, keep)) };
      default:
        return block;
    }
  });
}
