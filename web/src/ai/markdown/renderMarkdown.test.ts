// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { decodeInteractiveCode } from "./interactiveCode";
import { renderMarkdown } from "./renderMarkdown";

function rendered(text: string): HTMLElement {
  const container = document.createElement("div");
  container.innerHTML = renderMarkdown(text);
  return container;
}

describe("renderMarkdown", () => {
  it("renders nothing for absent or empty text", () => {
    expect(renderMarkdown(undefined)).toBe("");
    expect(renderMarkdown(null)).toBe("");
    expect(renderMarkdown("")).toBe("");
  });

  it("turns a single line break into a line break", () => {
    const paragraph = rendered("one\ntwo").querySelector("p")!;
    expect(paragraph.querySelector("br")).not.toBeNull();
    expect(paragraph.textContent).toBe("one\ntwo");
  });

  it("renders headings, lists and tables", () => {
    const html = rendered("# Title\n\n- a\n- b\n\n3. c\n\n| x | y |\n|---|---|\n| 1 | 2 |");
    expect(html.querySelector("h1")?.textContent).toBe("Title");
    expect(Array.from(html.querySelectorAll("ul li"), (li) => li.textContent)).toEqual(["a", "b"]);
    expect(html.querySelector("ol")?.getAttribute("start")).toBe("3");
    expect(Array.from(html.querySelectorAll("th"), (th) => th.textContent)).toEqual(["x", "y"]);
    expect(Array.from(html.querySelectorAll("td"), (td) => td.textContent)).toEqual(["1", "2"]);
  });

  it.each([
    ["a web address", "[site](https://example.com/a)", "https://example.com/a", "_blank", "noopener noreferrer"],
    ["an upper-case scheme", "[site](HTTP://example.com)", "HTTP://example.com", "_blank", "noopener noreferrer"],
    ["a bare address", "see https://example.com now", "https://example.com", "_blank", "noopener noreferrer"],
    ["a bare host name", "see example.com now", "http://example.com", "_blank", "noopener noreferrer"],
    ["a mail address", "[me](mailto:me@example.com)", "mailto:me@example.com", null, null],
    ["a relative address", "[doc](notes/a.md)", "notes/a.md", null, null],
    ["a fragment", "[top](#top)", "#top", null, null],
  ])("links %s", (_case, text, href, target, rel) => {
    const link = rendered(text).querySelector("a")!;
    expect(link.getAttribute("href")).toBe(href);
    expect(link.getAttribute("target")).toBe(target);
    expect(link.getAttribute("rel")).toBe(rel);
  });

  it("renders a fenced block as a code block with its language, a copy button and highlighting", () => {
    const block = rendered("```js\nconst a = 1;\n```").querySelector(".code-block")!;
    expect(block.querySelector(".code-block-head .code-block-lang")?.textContent).toBe("js");
    const copy = block.querySelector("button.code-block-copy")!;
    expect(copy.getAttribute("type")).toBe("button");
    expect(copy.hasAttribute("data-copy-code")).toBe(true);
    expect(copy.textContent).toBe("复制");
    const code = block.querySelector("pre.hljs > code")!;
    expect(code.textContent).toBe("const a = 1;\n");
    expect(code.querySelector(".hljs-keyword")?.textContent).toBe("const");
  });

  it.each([
    ["an unrecognised language, escaped under its name", "```klingon\n<b>x</b>\n```", "klingon", "<b>x</b>\n"],
    ["no language, as text", "```\n<i>y</i>\n```", "text", "<i>y</i>\n"],
    ["an empty fence, with an empty body", "```py\n```", "py", ""],
    ["an interactive kind in another letter case, as code", "```HTML:interactive\n<p>z</p>\n```", "HTML:interactive", "<p>z</p>\n"],
  ])("renders a fence with %s", (_case, text, lang, code) => {
    const block = rendered(text).querySelector(".code-block")!;
    expect(block.querySelector(".code-block-lang")?.textContent).toBe(lang);
    const body = block.querySelector("pre code")!;
    expect(body.textContent).toBe(code);
    expect(body.children).toHaveLength(0);
  });

  it("keeps indented code as plain code", () => {
    const html = rendered("text\n\n    indented <b>\n");
    expect(html.querySelector(".code-block")).toBeNull();
    expect(html.querySelector("pre > code")?.textContent).toBe("indented <b>\n");
  });

  it.each([
    ["html:interactive", "<button>hi</button>", "html"],
    ["html:interactive with more words", "<p>x</p>", "html"],
    ["js:executable", "root.textContent = '你好';", "js"],
  ])("turns a %s fence into a placeholder, not code", (info, code, lang) => {
    const html = rendered("```" + info + "\n" + code + "\n```");
    expect(html.querySelector(".code-block")).toBeNull();
    const placeholder = html.querySelector("div.md-interactive")!;
    expect(placeholder.getAttribute("data-interactive-lang")).toBe(lang);
    expect(decodeInteractiveCode(placeholder.getAttribute("data-interactive-code")!)).toBe(code + "\n");
    expect(placeholder.textContent).toBe("");
  });
});

describe("renderMarkdown with hostile HTML", () => {
  it.each([
    ["a script element", "<script>alert(1)</script>ok", "script", "ok"],
    ["an event attribute", '<img src="x.png" onerror="alert(1)">', "[onerror]", ""],
    ["a style attribute", '<p style="position:fixed">p</p>', "[style]", "p"],
    ["a style element", "<style>body{display:none}</style>s", "style", "s"],
    ["an iframe, keeping its text", "<iframe src=\"https://evil.example\">frame text</iframe>", "iframe", "frame text"],
    ["a form and its fields", '<form action="https://evil.example"><input name="a"><button formaction="https://x">go</button></form>', "form, input, [formaction]", "go"],
    ["an object and an embed", '<object data="x.swf"></object><embed src="x.swf">', "object, embed", ""],
    ["a link and a meta element", '<link rel="stylesheet" href="x.css"><meta http-equiv="refresh" content="0">', "link, meta", ""],
    ["an srcset", '<img src="a.png" srcset="https://evil.example/b.png 2x">', "[srcset]", ""],
  ])("removes %s", (_case, text, selector, remainingText) => {
    const html = rendered(text);
    expect(html.querySelector(selector)).toBeNull();
    expect(html.textContent?.trim()).toBe(remainingText);
  });

  it.each([
    ["javascript:", "[x](javascript:alert(1))"],
    ["upper-case javascript:", '<a href="JAVASCRIPT:alert(1)">x</a>'],
    ["vbscript:", '<a href="vbscript:msgbox">x</a>'],
    ["data:", '<a href="data:text/html,<script>alert(1)</script>">x</a>'],
    ["an image with javascript:", '<img src="javascript:alert(1)">'],
  ])("drops %s addresses", (_case, text) => {
    const html = rendered(text);
    for (const element of html.querySelectorAll("[href], [src]")) {
      expect(element.getAttribute("href") ?? element.getAttribute("src")).not.toMatch(/^(javascript|vbscript|data):/i);
    }
  });

  it.each([
    ["blob:", '<img src="blob:tarnwick://app/1234">', "src", "blob:tarnwick://app/1234"],
    ["a relative image", '<img src="images/a.png">', "src", "images/a.png"],
    ["a path with a colon later", '<a href="notes/a:b">x</a>', "href", "notes/a:b"],
  ])("keeps %s addresses", (_case, text, attribute, value) => {
    expect(rendered(text).querySelector(`[${attribute}]`)?.getAttribute(attribute)).toBe(value);
  });

  it("keeps allowed tags and data attributes", () => {
    const html = rendered('<details open><summary>more</summary><kbd data-note="k">Ctrl</kbd></details>');
    expect(html.querySelector("details")?.hasAttribute("open")).toBe(true);
    expect(html.querySelector("kbd")?.getAttribute("data-note")).toBe("k");
  });
});
