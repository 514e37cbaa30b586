import { describe, expect, it } from "vitest";
import { msg, noteDoc, p } from "../documents/testing/docBuilders";
import { CONTENT_FRAGMENT } from "../documents/schema/noteDocLayout";
import { chatViewMessagesOf } from "./chatViewMessagesOfDoc";

describe("chatViewMessagesOf", () => {
  it("derives a document once while it stands still, and again after every change", () => {
    const doc = noteDoc([msg({ blockId: "a", createdAt: "10" }, p("first")), msg({ blockId: "b", createdAt: "20" }, p("second"))]);
    const first = chatViewMessagesOf(doc, "c1");
    expect(chatViewMessagesOf(doc, "c1")).toBe(first);

    doc.transact(() => doc.getXmlFragment(CONTENT_FRAGMENT).delete(0, 1));
    const afterDelete = chatViewMessagesOf(doc, "c1");
    expect(afterDelete.map((message) => message.id)).toEqual(["b"]);
    expect(chatViewMessagesOf(doc, "c1")).toBe(afterDelete);

    // A second change, after the first was read, is seen too.
    doc.transact(() => doc.getXmlFragment(CONTENT_FRAGMENT).delete(0, 1));
    expect(chatViewMessagesOf(doc, "c1")).toEqual([]);
  });
});
