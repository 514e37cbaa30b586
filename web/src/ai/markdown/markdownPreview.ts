// One line of plain text from markdown, for lists of notes and answers.

const STEPS: ReadonlyArray<readonly [RegExp, string]> = [
  [/```[\s\S]*?```/g, " [代码] "],
  [/!\[[^\]]*\]\([^)]*\)/g, " [图片] "],
  [/\[([^\]]*)\]\([^)]*\)/g, "$1"],
  [/^ {0,3}#{1,6}\s+/gm, ""],
  [/^ {0,3}> ?/gm, ""],
  [/^ {0,3}(?:[-*+]|\d+\.)\s+/gm, ""],
  [/[*_~`]{1,3}/g, ""],
  [/\s+/g, " "],
];

/**
 * `text` without markdown syntax, on one line, cut to `limit` characters
 * (whole code points) with "…" appended when longer.
 */
export function markdownPreview(text: string, limit: number = 80): string {
  let preview = text;
  for (const [pattern, replacement] of STEPS) preview = preview.replace(pattern, replacement);
  preview = preview.trim();
  const characters = Array.from(preview);
  return characters.length > limit ? `${characters.slice(0, limit).join("")}…` : preview;
}
