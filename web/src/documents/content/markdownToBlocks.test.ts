import { describe, expect, it } from "vitest";
import type { BlockJson } from "../schema/blockJson";
import { node, p, shape, t } from "../testing/docBuilders";
import { markdownToBlocks } from "./markdownToBlocks";
import { messageText } from "./messageText";

const li = (...blocks: BlockJson[]) => node("list_item", {}, ...blocks);
const cell = (header: boolean, text: string) => node("table_cell", header ? { header: "true" } : {}, text ? p(text) : p());
const link = (href: string) => ({ type: "link", attrs: { href, title: "" } });

// Each case: the markdown, the blocks it gives, and the text written back.
const cases: Array<[string, string, BlockJson[], string]> = [
  ["one line break splits paragraphs", "first\nsecond", [p("first"), p("second")], "first\nsecond"],
  ["a hard break splits paragraphs", "first  \nsecond", [p("first"), p("second")], "first\nsecond"],
  ["headings past level 3 are clamped", "#### Deep", [node("heading", { level: "3" }, "Deep")], "### Deep"],
  ["a setext heading", "Title\n===", [node("heading", {}, "Title")], "# Title"],
  ["a quoted line", "> quoted", [node("blockquote", {}, p("quoted"))], "> quoted"],
  [
    "a fence keeps only the language and loses one trailing break",
    "```ts extra words\nlet a = 1;\n\n```",
    [node("code_block", { lang: "ts" }, "let a = 1;\n")],
    "```ts\nlet a = 1;\n\n```",
  ],
  ["an empty fence has no text", "```\n```", [node("code_block")], "```\n\n```"],
  ["indented code", "    code here", [node("code_block", {}, "code here")], "```\ncode here\n```"],
  [
    "an ordered list keeps its start and writes back as dashes",
    "3. three\n4. four",
    [node("ordered_list", { order: "3" }, li(p("three")), li(p("four")))],
    "- three\n- four",
  ],
  ["an ordered list from 0 starts at 1", "0. zero", [node("ordered_list", {}, li(p("zero")))], "- zero"],
  [
    "nested lists keep their indentation",
    "- outer\n  - inner",
    [node("bullet_list", {}, li(p("outer"), node("bullet_list", {}, li(p("inner")))))],
    "- outer\n  - inner",
  ],
  ["an empty list item gets a paragraph", "- ", [node("bullet_list", {}, li(p()))], "-"],
  [
    "a bare address becomes a link to the normalised address",
    "see https://例子.com/路径 now",
    [p("see ", t("https://例子.com/路径", link("https://xn--fsqu00a.com/%E8%B7%AF%E5%BE%84")), " now")],
    "see [https://例子.com/路径](https://xn--fsqu00a.com/%E8%B7%AF%E5%BE%84) now",
  ],
  ["a bare host name links", "see example.com", [p("see ", t("example.com", link("http://example.com")))], "see [example.com](http://example.com)"],
  [
    "an address from www links",
    "www.example.org/a?b=1",
    [p(t("www.example.org/a?b=1", link("http://www.example.org/a?b=1")))],
    "[www.example.org/a?b=1](http://www.example.org/a?b=1)",
  ],
  ["an e-mail address links as mail", "mail a@b.cn", [p("mail ", t("a@b.cn", link("mailto:a@b.cn")))], "mail [a@b.cn](mailto:a@b.cn)"],
  ["a word with a dot is no address", "file.txt is here", [p("file.txt is here")], "file.txt is here"],
  [
    "nested marks stay open across runs",
    "**bold *both*** `code` [site](https://a.example \"T\")",
    [
      p(
        t("bold ", "strong"),
        t("both", "em", "strong"),
        " ",
        t("code", "code"),
        " ",
        t("site", { type: "link", attrs: { href: "https://a.example", title: "T" } }),
      ),
    ],
    "**bold *both*** `code` [site](https://a.example)",
  ],
  ["marks outside the schema leave plain text", "~~gone~~ ![alt](x.png) ![](y.png)", [p("gone", " ", "alt", " ", "y.png")], "gone alt y.png"],
  [
    "a table keeps head and body cells",
    "| a | b |\n|---|---|\n| 1 |  |",
    [node("table", {}, node("table_row", {}, cell(true, "a"), cell(true, "b")), node("table_row", {}, cell(false, "1"), cell(false, "")))],
    "[表格]",
  ],
  [
    "raw HTML blocks stay as trimmed lines of text, written as that text",
    "<div>\n   <b>hi</b>\n\n</div>",
    [p("<div>"), p("<b>hi</b>"), p("</div>")],
    "\\<div>\n\\<b>hi\\</b>\n\\</div>",
  ],
  ["inline HTML stays as text", "a <span>b</span>", [p("a ", "<span>", "b", "</span>")], "a \\<span>b\\</span>"],
  ["a thematic break", "above\n\n---\n\nbelow", [p("above"), node("divider"), p("below")], "above\n\n---\n\nbelow"],
  ["an empty quote still holds a paragraph", ">", [node("blockquote", {}, p())], ">"],
];

describe("markdownToBlocks", () => {
  it.each(cases)("%s", (_name, markdown, blocks, written) => {
    const parsed = markdownToBlocks(markdown);
    expect(parsed.map(shape)).toEqual(blocks.map(shape));
    expect(messageText({ type: "message", content: parsed })).toBe(written);
  });

  it.each(["", "   ", "\n\n\t"])("blank text %j gives no blocks", (text) => {
    expect(markdownToBlocks(text)).toEqual([]);
  });

  it("gives every identified block its own id", () => {
    const ids: string[] = [];
    const collect = (block: BlockJson) => {
      if (block.attrs && "blockId" in block.attrs) ids.push(String(block.attrs.blockId));
      block.content?.forEach(collect);
    };
    markdownToBlocks("# a\n\n- b\n- c\n\n> d\n\n| x |\n|---|\n| y |").forEach(collect);
    expect(ids.length).toBeGreaterThan(8);
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  });
});
