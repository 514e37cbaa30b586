// Live frames for the interactive fences of rendered markdown. A frame runs
// its code in a sandbox without same-origin rights: it may run scripts,
// submit forms and open dialogs, but reaches nothing of the page, its
// storage, its origin or the native bridge.
import { decodeInteractiveCode } from "./interactiveCode";

export const INTERACTIVE_SANDBOX = "allow-scripts allow-forms allow-modals";

const COLOURS = {
  dark: { background: "#171717", text: "#e5e5e5", primary: "#60a5fa", border: "#404040" },
  light: { background: "#ffffff", text: "#171717", primary: "#0a7ea4", border: "#e5e5e5" },
};

/** The frame's whole document for `code` in `lang` ("js"/"javascript" run as a script; else HTML). */
export function interactiveFrameDocument(code: string, lang: string, dark: boolean): string {
  const colours = dark ? COLOURS.dark : COLOURS.light;
  const body =
    lang === "js" || lang === "javascript"
      ? // A literal "</script" inside the code would end the element early.
        `<div id="root"></div><script>${code.replace(/<\/(script)/gi, "<\\/$1")}</script>`
      : code;
  return `<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
:root { --bg: ${colours.background}; --text: ${colours.text}; --primary: ${colours.primary}; --border: ${colours.border}; }
*, *::before, *::after { box-sizing: border-box; }
body { margin: 0; padding: 10px; background: var(--bg); color: var(--text); font-family: system-ui, -apple-system, "Segoe UI", sans-serif; font-size: 14px; line-height: 1.5; }
button { font: inherit; padding: 4px 10px; border-radius: 6px; border: 1px solid var(--border); background: var(--primary); color: #fff; }
</style>
</head>
<body>${body}</body>
</html>`;
}

/**
 * Turns every interactive placeholder inside `container` that is not yet
 * mounted into its banner and live frame, themed dark or light as the page
 * is now. Safe to call after every render: mounted placeholders are marked
 * and skipped; one with undecodable or empty code stays an empty box.
 * Main thread (DOM) only.
 */
export function mountInteractiveBlocks(container: HTMLElement, dark: boolean): void {
  for (const element of container.querySelectorAll<HTMLElement>("[data-interactive-code]:not([data-interactive-mounted])")) {
    const code = decodeInteractiveCode(element.getAttribute("data-interactive-code") ?? "");
    if (!code) continue;
    const lang = element.getAttribute("data-interactive-lang") || "html";
    element.setAttribute("data-interactive-mounted", "1");

    const banner = document.createElement("div");
    banner.className = "md-interactive-banner";
    banner.textContent = `⚡ 交互式 · ${lang}`;

    const frame = document.createElement("iframe");
    frame.className = "md-interactive-frame";
    frame.setAttribute("sandbox", INTERACTIVE_SANDBOX);
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.title = `交互式内容：${lang}`;
    frame.srcdoc = interactiveFrameDocument(code, lang, dark);

    element.replaceChildren(banner, frame);
  }
}
