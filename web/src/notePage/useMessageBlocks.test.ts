import { describe, expect, it } from "vitest";
import { docToMessages } from "../documents/content/docToMessages";
import { CONTENT_FRAGMENT } from "../documents/schema/noteDocLayout";
import { msg, node, noteDoc, p, t } from "../documents/testing/docBuilders";
import { EVERY_BLOCK_KIND } from "./testing/everyBlockKind";
import { messageBlocksOf } from "./useMessageBlocks";

const fixture = () =>
  noteDoc([
    msg({ blockId: "every", createdAt: "10" }, ...EVERY_BLOCK_KIND),
    msg({ blockId: "plain", createdAt: "20" }, p(t("just text"))),
    msg({ blockId: "", messageId: "older-id", createdAt: "30" }, node("heading", { level: 2 }, "by its older id")),
    msg({ blockId: "empty", createdAt: "40" }),
  ]);

describe("messageBlocksOf", () => {
  it("gives each message the blocks the message list reads from it, and nothing for one without", () => {
    const doc = fixture();
    const blocks = messageBlocksOf(doc);
    for (const message of docToMessages(doc, "c1")) {
      expect(blocks.get(message.id)).toEqual(message.content.length > 0 ? message.content : undefined);
    }
    expect(blocks.get("older-id")).toBeDefined();
    expect(blocks.get("empty")).toBeUndefined();
    expect(blocks.get("no-such-message")).toBeUndefined();
  });

  it("reads a message once, so a map stays as it was first read; the next map sees later changes", () => {
    const doc = fixture();
    const before = messageBlocksOf(doc);
    const plain = before.get("plain");
    doc.transact(() => doc.getXmlFragment(CONTENT_FRAGMENT).delete(1, 1));
    expect(before.get("plain")).toBe(plain);
    expect(messageBlocksOf(doc).get("plain")).toBeUndefined();
    expect(messageBlocksOf(doc).get("every")).toEqual(before.get("every"));
  });
});
