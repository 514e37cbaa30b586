import { describe, expect, it, vi } from "vitest";
import { docSchemaVersion } from "../schema/docVersion";
import { msg, node, noteDoc, p, shape, t } from "../testing/docBuilders";
import { blockPlainText } from "./blockPlainText";
import { messagesForChatView, toLegacyMessage } from "./chatViewMessages";
import { docToMessages, hasMessageContent } from "./docToMessages";
import { groupBlocks } from "./groupBlocks";
import { messageContentBlocks, messageToNode } from "./messageContent";
import type { MessageRecord } from "./messageRecord";
import { messageSegments, readMessage } from "./messageSegments";
import { messageText } from "./messageText";
import { rowsToDoc } from "./rowsToDoc";

const sha = "ab".repeat(32);
const record = (overrides: Partial<MessageRecord>): MessageRecord => ({
  id: "m1",
  chatId: "c1",
  role: "user",
  text: "",
  timestamp: 1000,
  ...overrides,
});

describe("message content rule", () => {
  it("wraps text and an image in one section and reads them back", () => {
    const written = messageToNode(
      record({
        text: "hello",
        segments: [
          { type: "text", text: "hello" },
          { type: "image", sha256: sha, localUri: "opfs:/images/a.png", width: 640, height: 480 },
        ],
      }),
    );
    expect(written.content!.map(shape)).toEqual([
      shape(
        node("section", {}, p("hello"), node("image", { sha256: sha, localUri: "opfs:/images/a.png", width: "640", height: "480" })),
      ),
    ]);
    expect(messageText(written)).toBe("hello\n[image]");
    expect(messageSegments(written)).toEqual([
      { type: "text", text: "hello\n" },
      { type: "image", sha256: sha, localUri: "opfs:/images/a.png", contentType: "image/png", width: 640, height: 480 },
    ]);
  });

  it("parses the record's whole text once when no segment is media", () => {
    const blocks = messageContentBlocks(
      record({ text: "# Title\nbody", segments: [{ type: "text", text: "ignored" }, { type: "text", text: "also ignored" }] }),
    );
    expect(blocks.map(shape)).toEqual([shape(node("section", {}, node("heading", {}, "Title"), p("body")))]);
  });

  it.each([
    ["no text and no segments", record({}), [p()]],
    ["an audio clip without duration", record({ segments: [{ type: "audio", audioId: "clip" } as never] }), [node("audio", { audioId: "clip" })]],
    [
      "audio after text",
      record({ text: "voice", segments: [{ type: "text", text: "voice" }, { type: "audio", audioId: "a", duration: 3.5 }] }),
      [node("section", {}, p("voice"), node("audio", { audioId: "a", duration: "3.5" }))],
    ],
  ])("%s", (_name, input, expected) => {
    expect(messageContentBlocks(input).map(shape)).toEqual(expected.map(shape));
  });

  it("writes the message's own attributes", () => {
    const written = messageToNode(record({ id: "b1", role: "robot", timestamp: 12.9, editedAt: 50 }));
    expect(written.attrs).toMatchObject({
      blockId: "b1",
      messageId: "",
      role: "user",
      orderKey: "000000000000012",
      createdAt: "12.9",
      updatedAt: "12.9",
      editedAt: "50",
      editable: "true",
    });
    expect(messageToNode(record({ role: "assistant", updatedAt: 2000 })).attrs).toMatchObject({ role: "assistant", updatedAt: "2000", editedAt: "" });
  });

  it("keeps media nested below the top as bracketed text", () => {
    const message = msg({}, node("callout", {}, p("note"), node("audio", { audioId: "x" })), node("section", {}, node("audio", { audioId: "y", duration: "2" })));
    expect(messageSegments(message)).toEqual([
      { type: "text", text: "note\n[audio]\n" },
      { type: "audio", audioId: "y", duration: 2 },
    ]);
  });
});

describe("messageText", () => {
  it.each([
    ["to-do items", [node("todo_item", { checked: "true" }, " done "), node("todo_item", {}, "open")], "- [x] done\n- [ ] open"],
    ["a heading level that is no number", [node("heading", { level: "big" }, "H")], "# H"],
    ["containers give their children", [node("toggle", {}, node("callout", {}, p("inside")))], "inside"],
    ["bracketed kinds", [node("columns"), node("card"), node("sync_block"), node("table")], "[分栏]\n[卡片]\n[同步块]\n[表格]"],
    ["media inside and outside sections", [node("section", {}, p("a"), node("audio")), node("image"), p("b")], "a\n[audio]\n[image]\nb"],
    ["empty paragraphs leave no line", [p("a"), p(), p(), p(), p("b")], "a\nb"],
    ["a link without href stays plain", [p(t("x", { type: "link", attrs: { href: "" } }))], "x"],
    ["a multi-line quote", [node("blockquote", {}, p("one"), p("two"))], "> one\n> two"],
    ["blanks at the edges of emphasis lie outside it", [p(t(" a ", "strong"), "b", t(" c", "em"))], "**a** b *c*"],
  ])("%s", (_name, blocks, expected) => {
    const message = msg({}, ...blocks);
    expect(messageText(message)).toBe(expected);
    expect(readMessage(message).text).toBe(expected);
  });

  it("gives plain text without markup", () => {
    expect(blockPlainText(node("section", {}, node("heading", {}, t("a", "strong")), node("code_block", {}, "x = 1"), node("bullet_list", {}, node("list_item", {}, p("i")))))).toBe(
      "a\nx = 1i\n\n",
    );
  });
});

describe("hasMessageContent", () => {
  it.each([
    ["blank text, no segments", { text: "  \n", segments: [] }, false],
    ["blank text segments", { text: "", segments: [{ type: "text" as const, text: " " }] }, false],
    ["a voice clip", { text: "", segments: [{ type: "audio" as const, audioId: "a", duration: 1 }] }, true],
    ["text", { text: "hi", segments: [] }, true],
  ])("%s", (_name, message, expected) => {
    expect(hasMessageContent(message)).toBe(expected);
  });
});

describe("groupBlocks", () => {
  const todo = (text: string) => node("todo_item", {}, text);
  it.each([
    ["three adjacent to-dos form one group", [todo("a"), todo("b"), todo("c")], [["a", "b", "c"]]],
    ["a blank paragraph splits to-dos", [todo("a"), p(), todo("b")], [["a"], ["b"]]],
    ["blank headings and blank sections are left out", [node("heading"), node("section", {}, p(" ")), p("x")], [["x\n"]]],
    ["other blocks stand alone", [p("x"), todo("a"), p("y")], [["x\n"], ["a"], ["y\n"]]],
  ])("%s", (_name, blocks, expected) => {
    expect(groupBlocks(blocks).map((group) => group.map((block) => blockPlainText(block)))).toEqual(expected);
  });
});

describe("reading messages from a document", () => {
  it("reads ids, roles and times with their fallbacks", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const doc = noteDoc([
      msg({ blockId: "b1", role: "assistant", createdAt: "100", updatedAt: "300", editedAt: "250", orderKey: "k" }, p("one")),
      node("paragraph", {}, "not a message"),
      msg({ messageId: "old", role: "other", createdAt: "abc", editedAt: "0" }, p("two")),
      msg({ createdAt: "5" }),
    ]);
    const [first, second, third] = docToMessages(doc, "c1");
    expect(first).toMatchObject({ id: "b1", chatId: "c1", role: "assistant", orderKey: "k", createdAt: 100, updatedAt: 300, editedAt: 250, text: "one" });
    expect(second).toMatchObject({ id: "old", role: "user", createdAt: 0, updatedAt: 0, editedAt: null, orderKey: "000000000000000" });
    expect(third).toMatchObject({ createdAt: 5, updatedAt: 5, text: "", segments: [], content: [] });
    // A message without any id gets a fresh one at every read.
    expect(docToMessages(doc, "c1")[2].id).not.toBe(third.id);
    expect(warn).toHaveBeenCalledWith("[crdt] 消息节点缺少 blockId，已临时生成 UUID:", 3);
    warn.mockRestore();
  });

  it("lists messages with content by creation time, keeping document order on ties", () => {
    const doc = noteDoc([
      msg({ blockId: "late", createdAt: "30" }, p("late")),
      msg({ blockId: "empty", createdAt: "10" }, p()),
      msg({ blockId: "tieA", createdAt: "20", editedAt: "25" }, p("a")),
      msg({ blockId: "tieB", createdAt: "20" }, p("b")),
    ]);
    const listed = messagesForChatView(doc, "c1");
    expect(listed.map((m) => m.id)).toEqual(["tieA", "tieB", "late"]);
    expect(toLegacyMessage(listed[0])).toEqual({ id: "tieA", chatId: "c1", role: "user", text: "a", segments: [{ type: "text", text: "a\n" }], timestamp: 20, editedAt: 25 });
    expect(toLegacyMessage(listed[1])).not.toHaveProperty("editedAt");
  });
});

describe("rowsToDoc", () => {
  it("builds messages oldest first, stamped version 1", () => {
    const rows = [record({ id: "b", timestamp: 20, text: "second" }), record({ id: "a", timestamp: 10, text: "first" }), record({ id: "c", timestamp: 20, text: "third" })];
    const doc = rowsToDoc(rows);
    expect(docToMessages(doc, "c1").map((m) => [m.id, m.text])).toEqual([
      ["a", "first"],
      ["b", "second"],
      ["c", "third"],
    ]);
    expect(docSchemaVersion(doc)).toBe(1);
  });
});
