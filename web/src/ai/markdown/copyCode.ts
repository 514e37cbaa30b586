// Copying a rendered code block's text through its "复制" button.
import { writeClipboardText } from "../../lib/clipboard";

/**
 * For a click whose target lies in a `data-copy-code` element: copies the
 * text of the enclosing code block's `pre code` and answers whether the
 * clipboard took it. Answers null for any other click.
 */
export function copyCodeOfClick(target: EventTarget | null): Promise<boolean> | null {
  if (!(target instanceof Element)) return null;
  const button = target.closest("[data-copy-code]");
  if (!button) return null;
  return writeClipboardText(button.closest(".code-block")?.querySelector("pre code")?.textContent ?? "");
}
