import { describe, expect, it } from "vitest";
import { markdownPreview } from "./markdownPreview";

describe("markdownPreview", () => {
  it.each([
    ["a text that is only a fenced block", "```js\nlet a = 1;\n```", "[代码]"],
    ["code within text", "before\n```\nx\n```\nafter", "before [代码] after"],
    ["an image and a link", "![cat](cat.png) see [the site](https://a.example)", "[图片] see the site"],
    ["headings", "# One\n  ### Three\n####### seven", "One Three ####### seven"],
    ["quotes", "> quoted\n>tight", "quoted tight"],
    ["list markers", "- a\n* b\n+ c\n12. d", "a b c d"],
    ["emphasis, strike-through and inline code", "**bold** _it_ ~~gone~~ `code`", "bold it gone code"],
    ["runs of white space", "  a \n\n\t b  ", "a b"],
    ["an empty text", "", ""],
  ])("plains %s", (_case, text, preview) => {
    expect(markdownPreview(text)).toBe(preview);
  });

  it("cuts at the limit with an ellipsis, by whole characters", () => {
    expect(markdownPreview("a".repeat(81))).toBe(`${"a".repeat(80)}…`);
    expect(markdownPreview("a".repeat(80))).toBe("a".repeat(80));
    expect(markdownPreview("😀😀😀", 2)).toBe("😀😀…");
    expect(markdownPreview("记录".repeat(40), 60)).toBe(`${"记录".repeat(30)}…`);
  });
});
