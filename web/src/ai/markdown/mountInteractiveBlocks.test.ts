// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { encodeInteractiveCode } from "./interactiveCode";
import { interactiveFrameDocument, mountInteractiveBlocks } from "./mountInteractiveBlocks";
import { renderMarkdown } from "./renderMarkdown";

let container: HTMLDivElement;
beforeEach(() => {
  container = document.createElement("div");
});

const frames = () => Array.from(container.querySelectorAll("iframe"));

describe("mountInteractiveBlocks", () => {
  it.each([
    ["js:executable", "js"],
    ["html:interactive", "html"],
  ])("gives a %s fence a banner and a sandboxed frame", (kind, lang) => {
    container.innerHTML = renderMarkdown("```" + kind + "\ncode()\n```");
    mountInteractiveBlocks(container, false);
    const placeholder = container.querySelector(".md-interactive")!;
    expect(placeholder.getAttribute("data-interactive-mounted")).toBe("1");
    expect(placeholder.querySelector(".md-interactive-banner")?.textContent).toBe(`⚡ 交互式 · ${lang}`);
    const [frame] = frames();
    expect(frame.className).toBe("md-interactive-frame");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts allow-forms allow-modals");
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.title).toBe(`交互式内容：${lang}`);
  });

  it("mounts each block once however often it is called", () => {
    container.innerHTML = renderMarkdown("```js:executable\na()\n```\n\n```html:interactive\n<b>b</b>\n```");
    mountInteractiveBlocks(container, false);
    const first = frames();
    mountInteractiveBlocks(container, true);
    expect(frames()).toEqual(first);
    expect(first).toHaveLength(2);
  });

  it.each([
    ["data that is not base64", "%%%"],
    ["bytes that are not UTF-8", btoa("\xff\xfe")],
    ["empty code", ""],
  ])("leaves a placeholder with %s an empty box", (_case, data) => {
    container.innerHTML = `<div class="md-interactive" data-interactive-code="${data}" data-interactive-lang="js"></div>`;
    mountInteractiveBlocks(container, false);
    expect(frames()).toHaveLength(0);
    expect(container.querySelector(".md-interactive")?.hasAttribute("data-interactive-mounted")).toBe(false);
  });

  it("reads a placeholder without a language as HTML", () => {
    container.innerHTML = `<div data-interactive-code="${encodeInteractiveCode("<p>多语言</p>")}"></div>`;
    mountInteractiveBlocks(container, false);
    expect(frames()[0].srcdoc).toContain("<body><p>多语言</p></body>");
  });
});

describe("interactiveFrameDocument", () => {
  it.each([
    ["js", true],
    ["javascript", true],
    ["html", false],
  ])("for %s runs the code as a script: %s", (lang, isScript) => {
    const page = interactiveFrameDocument("root.textContent = 1", lang, false);
    expect(page.includes('<div id="root"></div><script>root.textContent = 1</script>')).toBe(isScript);
    expect(page.includes("<body>root.textContent = 1</body>")).toBe(!isScript);
  });

  it("keeps a closing script tag inside the code from ending the script", () => {
    const page = interactiveFrameDocument('const s = "</script><b>x</b>";', "js", false);
    const parsed = new DOMParser().parseFromString(page, "text/html");
    expect(parsed.querySelectorAll("script")).toHaveLength(1);
    expect(parsed.querySelector("b")).toBeNull();
  });

  it.each([
    [true, ["#171717", "#e5e5e5", "#60a5fa", "#404040"]],
    [false, ["#ffffff", "#171717", "#0a7ea4", "#e5e5e5"]],
  ])("themes dark=%s with its four colours", (dark, colours) => {
    const page = interactiveFrameDocument("x", "html", dark);
    for (const colour of colours) expect(page).toContain(colour);
    expect(page).toMatch(/^<!doctype html>/);
    expect(page).toContain('<meta charset="utf-8">');
    expect(page).toContain("width=device-width");
  });
});
