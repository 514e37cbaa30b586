import type { MarkdownIt } from "markdown-it";
import type { FormMark, FormText } from "./textForm";

/**
 * How much of a text is backslash-escaped: `raw` not at all, `light` the
 * characters markdown gives a meaning (and the dots of what would link),
 * `full` every ASCII punctuation character.
 */
export type EscapeLevel = "raw" | "light" | "full";

const FULL = /[!-/:-@[-`{-~]/g;
const LIGHT = /[\\`*_<&~]/g;
const LINE_START = /^([#>+\-=|:]|\d+[.)])/;
// A bracket that could open a link or a link definition.
const LINK_OPENER = /\[(?=[^\]]*\][[(:])/g;

function escapeLinkified(text: string, markdown: MarkdownIt): string {
  const matches = markdown.linkify.match(text);
  if (!matches) return text;
  let out = "";
  let from = 0;
  for (const match of matches) {
    out += text.slice(from, match.index) + text.slice(match.index, match.lastIndex).replace(/[.:@]/g, "\\$&");
    from = match.lastIndex;
  }
  return out + text.slice(from);
}

function escapeText(text: string, level: EscapeLevel, atLineStart: boolean, markdown: MarkdownIt): string {
  if (level === "raw") return text;
  if (level === "full") return text.replace(FULL, "\\$&");
  let out = escapeLinkified(text.replace(LIGHT, "\\$&").replace(LINK_OPENER, "\\["), markdown);
  if (atLineStart) {
    out = out.replace(LINE_START, (start: string) => (/^\d/.test(start) ? `${start.slice(0, -1)}\\${start.at(-1)}` : `\\${start}`));
  }
  return out;
}

function codeSpan(code: string): string {
  const runs = new Set((code.match(/`+/g) ?? []).map((run) => run.length));
  let fence = 1;
  while (runs.has(fence)) fence++;
  const ticks = "`".repeat(fence);
  const padded = code.startsWith("`") || code.endsWith("`") || (code.startsWith(" ") && code.endsWith(" ") && code.trim() !== "");
  return padded ? `${ticks} ${code} ${ticks}` : `${ticks}${code}${ticks}`;
}

// Character references are decoded in a destination too, so "&" is escaped.
function destination(href: string): string {
  if (/[\s<>]/.test(href)) return `<${href.replace(/[\\<>&]/g, "\\$&")}>`;
  return href.replace(/[\\()&]/g, "\\$&");
}

const isEmphasis = (mark: FormMark) => mark.type === "em" || mark.type === "strong";
const opener = (mark: FormMark) => (mark.type === "link" ? "[" : mark.type === "em" ? "*" : "**");
const closer = (mark: FormMark) => (mark.type === "link" ? `](${destination(mark.href ?? "")})` : mark.type === "em" ? "*" : "**");

const sameMark = (a: FormMark, b: FormMark) => a.type === b.type && a.href === b.href;

// Marks nest as a stack: the open marks the next run keeps stay open (as
// many as lie at the bottom of the stack), the rest close, and its other
// marks open inside. Answers how many stay and the run's marks in stack order.
function nextStack(active: FormMark[], wanted: FormMark[]): { keep: number; stack: FormMark[] } {
  let keep = 0;
  while (keep < active.length && wanted.some((mark) => sameMark(mark, active[keep]))) keep++;
  const kept = active.slice(0, keep);
  return { keep, stack: [...kept, ...wanted.filter((mark) => !kept.some((k) => sameMark(k, mark)))] };
}

/**
 * One line of inline markdown from text runs. Emphasis delimiters never
 * touch whitespace (a delimiter next to a blank does not open or close), so
 * blanks at the edges of an emphasised run are written outside it. The
 * line's first characters are escaped as `level` asks.
 */
export function writeInline(runs: readonly FormText[], level: EscapeLevel, markdown: MarkdownIt): string {
  let out = "";
  let active: FormMark[] = [];
  // Blanks at the end of the last run, held back until it is known whether
  // emphasis closes after them.
  let held = "";

  const close = (keep: number) => {
    const closing = active.slice(keep).reverse();
    out += closing.filter(isEmphasis).map(closer).join("") + held + closing.filter((m) => !isEmphasis(m)).map(closer).join("");
    held = "";
    active = active.slice(0, keep);
  };

  for (const run of runs) {
    const isCode = run.marks.some((mark) => mark.type === "code");
    let wanted = run.marks.filter((mark) => mark.type !== "code");
    if (!isCode && run.text.trim() === "") {
      // A blank run opens no emphasis of its own.
      wanted = wanted.filter((mark) => !isEmphasis(mark) || active.some((a) => a.type === mark.type));
      const { keep } = nextStack(active, wanted);
      if (keep < active.length) close(keep);
      held += run.text;
      continue;
    }
    const lead = isCode ? "" : (/^\s*/.exec(run.text)?.[0] ?? "");
    const tail = isCode ? "" : (/\s*$/.exec(run.text)?.[0] ?? "");
    const core = isCode ? run.text : run.text.slice(lead.length, run.text.length - tail.length);

    const { keep, stack } = nextStack(active, wanted);
    if (keep < active.length) close(keep);
    out += held;
    held = "";
    const opening = stack.slice(keep);
    out += opening.filter((m) => !isEmphasis(m)).map(opener).join("");
    out += lead;
    const atLineStart = out.length === 0;
    out += opening.filter(isEmphasis).map(opener).join("");
    active = stack;
    out += isCode ? codeSpan(core) : escapeText(core, level, atLineStart, markdown);
    held = tail;
  }
  close(0);
  return out;
}
