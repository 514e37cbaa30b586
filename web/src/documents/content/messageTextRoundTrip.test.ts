import { decodeHTML } from "entities";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { BlockJson } from "../schema/blockJson";
import { markdownToBlocks, readMarkdown } from "./markdownToBlocks";
import { messageToNode } from "./messageContent";
import { createMessageMarkdown } from "./messageMarkdown";
import { readMessage } from "./messageSegments";

// A message's text goes into blocks and comes back as text at every send,
// edit and projection: what the chat view shows of it must not change.

const markdown = createMessageMarkdown();

/** Markdown to blocks and back, as a message record to its node and its text. */
const trip = (text: string) => readMessage(messageToNode({ id: "m", chatId: "c", role: "user", text, timestamp: 1 })).text;

/** What a reader sees when the text is rendered, tags dropped (or parting words). */
const visibleText = (text: string, tagsPart: boolean) => decodeHTML(markdown.render(text).replace(/<[^>]*>/g, tagsPart ? " " : ""));

/** The words of the original's rendering that the written text's rendering lacks, in order. */
function missingWords(original: string, written: string): string[] {
  const shown = visibleText(written, false);
  let from = 0;
  return (visibleText(original, true).match(/[\p{L}\p{N}]+/gu) ?? []).filter((word) => {
    const at = shown.indexOf(word, from);
    if (at < 0) return true;
    from = at + word.length;
    return false;
  });
}

function links(text: string): string[] {
  const hrefs: string[] = [];
  const walk = (block: BlockJson) => {
    for (const mark of block.marks ?? []) if (mark.type === "link") hrefs.push(String(mark.attrs?.href));
    block.content?.forEach(walk);
  };
  markdownToBlocks(text).forEach(walk);
  return hrefs;
}

describe("a message's text through its blocks", () => {
  it.each([
    ["an escaped bracket is no link", "\\[not a link](/foo)", "\\[not a link](/foo)"],
    ["an escaped entity stays as written", "\\&ouml; and &ouml;", "\\&ouml; and ö"],
    ["a decoded entity does not become syntax", '[a](url &quot;tit&quot;)', '\\[a](url "tit")'],
    ["the lines of a setext heading keep a space", "Foo\nBar\n---", "## Foo Bar"],
    ["a text that would read as a link definition", "[foo]:\n\n/url", "\\[foo]:\n/url"],
    ["a divider after a paragraph stays a divider", "Foo\n\n---", "Foo\n\n---"],
    ["nested emphasis does not grow", "*(*foo*)*", "*(foo)*"],
    ["a fence first in a list item stays in the item", "- ```\n  code\n  ```", "- ```\n  code\n  ```"],
    ["code holding a fence gets a longer one", "````\n```\n````", "````\n```\n````"],
    ["a paragraph after a quote does not run into it", "> quoted\n\nafter", "> quoted\n\nafter"],
    ["two lists stay two lists", "- a\n\n1. b", "- a\n\n* b"],
    ["an escaped tag stays text", "\\</b>word", "\\</b>word"],
    ["raw HTML is kept as the text it shows in the document", "a <span>b</span>", "a \\<span>b\\</span>"],
    ["a line that would start a list", "1986\\. A good year", "1986\\. A good year"],
    ["a bare address that is not linked", "example\\.com", "example\\.com"],
    ["plain chat text stays as typed", "好的，明天 3*4 点见 snake_case_name", "好的，明天 3*4 点见 snake_case_name"],
  ])("%s", (_name, original, written) => {
    const once = trip(original);
    expect(once).toBe(written);
    expect(trip(once)).toBe(once);
    expect(missingWords(original, once)).toEqual([]);
  });

  it.each([
    ["an angle-bracket destination with a parenthesis", "[a](<b)c>)"],
    ["an angle-bracket destination with a blank", "[a](<b c>)"],
    ["an address in the link text", "[see example.com](https://x.example/p)"],
  ])("keeps the address of %s", (_name, original) => {
    const once = trip(original);
    expect(links(once)).toEqual(links(original));
    expect(trip(once)).toBe(once);
  });

  const pieces = fc.constantFrom(
    "word", "词语", "42", " ", "  ", "*", "**", "_", "`", "```", "[", "]", "(", ")", "](/x)", "\\", "&", "&amp;", "&ouml;", ";",
    "<", ">", "<b>", "#", "# ", "> ", "- ", "+ ", "1. ", "2) ", "---", "===", "~~", "!", ":", "|", ".", "example.com",
    "www.example.org", "a@b.cn", "https://x.example/a_b", "    ",
  );
  const line = fc.array(pieces, { minLength: 1, maxLength: 8 }).map((parts) => parts.join(""));
  const text = fc
    .array(fc.tuple(line, fc.constantFrom("\n", "\n\n", "\n  ", "\n> ")), { minLength: 1, maxLength: 6 })
    .map((lines) => lines.map(([content, end]) => content + end).join(""));
  const hasTable = (blocks: BlockJson[]): boolean => blocks.some((block) => block.type === "table" || hasTable(block.content ?? []));

  it("changes nothing after the first trip and loses no visible word", () => {
    fc.assert(
      fc.property(text, (original) => {
        // A table stands in the text as its bracketed name, and raw HTML as
        // its source, which a renderer would show otherwise.
        const read = readMarkdown(original);
        fc.pre(!hasTable(read.blocks) && !read.hasHtml);
        const once = trip(original);
        expect(trip(once)).toBe(once);
        expect(missingWords(original, once)).toEqual([]);
      }),
      { numRuns: 1000, seed: 20261219 },
    );
  }, 60_000);
});

describe("the message markdown renderer", () => {
  it.each([
    ["example.com", '<a href="http://example.com">example.com</a>'],
    ["www.example.org", '<a href="http://www.example.org">www.example.org</a>'],
    ["https://a.example/x", '<a href="https://a.example/x">https://a.example/x</a>'],
    ["a@b.cn", '<a href="mailto:a@b.cn">a@b.cn</a>'],
  ])("links %s as the blocks do", (text, html) => {
    expect(createMessageMarkdown().renderInline(text)).toBe(html);
  });
});
