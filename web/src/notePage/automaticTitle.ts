const TITLE_LENGTH = 20;

/**
 * A note's title from its first message: the first 20 UTF-16 units with "…"
 * when longer, one unit fewer when the cut would split a surrogate pair.
 */
export function automaticTitle(text: string): string {
  if (text.length <= TITLE_LENGTH) return text;
  let end = TITLE_LENGTH;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}
