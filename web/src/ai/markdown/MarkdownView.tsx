import clsx from "clsx";
import { useLayoutEffect, useMemo, useRef, type MouseEvent } from "react";
import { useTheme } from "../../shell/theme/themeContext";
import { useToast } from "../../shell/toast/toastContext";
import { copyCodeOfClick } from "./copyCode";
import "./markdown.css";
import { mountInteractiveBlocks } from "./mountInteractiveBlocks";
import { renderMarkdown } from "./renderMarkdown";

// Addresses a click may follow: the shell hands these to the desktop's
// default handler. Anything else (relative, fragment, blob) would move the
// hash-routed page away from the note.
const FOLLOWED_LINK = /^(?:https?|mailto):/i;

export interface MarkdownViewProps {
  text: string | null | undefined;
  className?: string;
}

/**
 * Rendered markdown with live interactive frames and code copy buttons.
 * Needs the theme and toast providers.
 */
export function MarkdownView({ text, className }: MarkdownViewProps) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  const container = useRef<HTMLDivElement>(null);
  const { isDark } = useTheme();
  const toast = useToast();

  // React leaves the inner HTML alone while `html` is unchanged, so frames
  // mounted once stay; the theme counts only at mounting time.
  useLayoutEffect(() => {
    if (container.current) mountInteractiveBlocks(container.current, isDark);
  }, [html, isDark]);

  const handleClick = (event: MouseEvent<HTMLDivElement>) => {
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (link && !FOLLOWED_LINK.test(link.getAttribute("href") ?? "")) event.preventDefault();
    const copying = copyCodeOfClick(event.target);
    if (!copying) return;
    void copying.then((copied) => (copied ? toast.success("代码已复制") : toast.error("复制失败：浏览器拒绝了剪贴板访问")));
  };

  return (
    <div ref={container} className={clsx("md-body", className)} onClick={handleClick} dangerouslySetInnerHTML={{ __html: html }} />
  );
}
