import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { docToMessages } from "../content/docToMessages";
import type { MessageRecord } from "../content/messageRecord";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { inProjection } from "../schema/projectionGuard";
import { msg, node, noteDoc, p } from "../testing/docBuilders";
import { sendMissingUpdates } from "../testing/peerExchange";
import { ensureFirstMessage, insertMessageNode, removeMessageNode, replaceMessageContent, stampMessageUpdatedAt } from "./messageNodes";

const record = (id: string, timestamp: number, text = id): MessageRecord => ({ id, chatId: "c1", role: "user", text, timestamp });

/** Records the origin and guard state of every transaction of the document. */
function watch(doc: Y.Doc) {
  const seen: Array<{ origin: unknown; guarded: boolean }> = [];
  doc.on("afterTransaction", (tr: Y.Transaction) => seen.push({ origin: tr.origin, guarded: inProjection() }));
  return seen;
}

const ids = (doc: Y.Doc) => docToMessages(doc, "c1").map((m) => m.id);

describe("insertMessageNode", () => {
  it("places a message after every message with an equal or lower key", () => {
    const doc = noteDoc([]);
    for (const [id, time] of [
      ["a", 10],
      ["c", 30],
      ["b1", 20],
      ["b2", 20],
      ["b3", 20],
      ["first", 1],
    ] as const) {
      expect(insertMessageNode(doc, record(id, time))).toBe(true);
    }
    expect(ids(doc)).toEqual(["first", "a", "b1", "b2", "b3", "c"]);
  });

  it("passes over elements without an order key", () => {
    const doc = noteDoc([msg({ blockId: "legacy" }, p("x")), msg({ blockId: "late", orderKey: "000000000000050" }, p("y"))]);
    insertMessageNode(doc, record("new", 20));
    expect(ids(doc)).toEqual(["legacy", "new", "late"]);
  });

  it.each([
    ["an empty id", ""],
    ["an id already present", "dup"],
    ["an id held as an older messageId", "old"],
  ])("refuses %s and changes nothing", (_name, id) => {
    const doc = noteDoc([msg({ blockId: "dup" }, p("x")), msg({ messageId: "old" }, p("y"))]);
    const before = Y.encodeStateAsUpdate(doc);
    expect(insertMessageNode(doc, record(id, 5))).toBe(false);
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
  });

  it("writes under the projection origin and guard", () => {
    const doc = noteDoc([]);
    const seen = watch(doc);
    insertMessageNode(doc, record("a", 1));
    expect(seen).toEqual([{ origin: "projection", guarded: true }]);
  });
});

describe("replaceMessageContent", () => {
  it("replaces the blocks and stamps the times", () => {
    const doc = noteDoc([msg({ blockId: "m", createdAt: "10", updatedAt: "10" }, p("old"), p("more"))]);
    const seen = watch(doc);
    expect(replaceMessageContent(doc, { ...record("m", 10, "**new**"), updatedAt: 99, editedAt: 98 })).toBe(true);
    const [message] = docToMessages(doc, "c1");
    expect(message).toMatchObject({ text: "**new**", updatedAt: 99, editedAt: 98, createdAt: 10 });
    expect(seen).toEqual([{ origin: "projection", guarded: true }]);
  });

  it("uses the creation time when the record has no update time, and leaves the edit time alone", () => {
    const doc = noteDoc([msg({ blockId: "m", editedAt: "7" }, p("old"))]);
    replaceMessageContent(doc, record("m", 42, "new"));
    expect(docToMessages(doc, "c1")[0]).toMatchObject({ updatedAt: 42, editedAt: 7 });
  });

  it("answers false for a missing message", () => {
    expect(replaceMessageContent(noteDoc([]), record("m", 1))).toBe(false);
  });
});

describe("removeMessageNode and stamping", () => {
  it("removes outside the guard", () => {
    const doc = noteDoc([msg({ blockId: "a" }, p("a")), msg({ blockId: "b" }, p("b"))]);
    const seen = watch(doc);
    expect(removeMessageNode(doc, "a")).toBe(true);
    expect(removeMessageNode(doc, "a")).toBe(false);
    expect(ids(doc)).toEqual(["b"]);
    expect(seen).toEqual([{ origin: "projection", guarded: false }]);
  });

  it("stamps updatedAt only when it differs", () => {
    const doc = noteDoc([msg({ blockId: "a", updatedAt: "5" }, p("a")), msg({ blockId: "b" }, p("b"))]);
    const seen = watch(doc);
    stampMessageUpdatedAt(doc, "a", 5);
    stampMessageUpdatedAt(doc, "b", 0);
    stampMessageUpdatedAt(doc, "missing", 9);
    expect(seen).toEqual([]);
    stampMessageUpdatedAt(doc, "a", 6);
    expect(seen).toEqual([{ origin: "projection", guarded: true }]);
    expect(docToMessages(doc, "c1")[0].updatedAt).toBe(6);
  });
});

describe("ensureFirstMessage", () => {
  it("gives an empty document one user message with an empty paragraph", () => {
    const doc = noteDoc([]);
    const seen = watch(doc);
    expect(ensureFirstMessage(doc)).toBe(true);
    expect(ensureFirstMessage(doc)).toBe(false);
    const [message] = docToMessages(doc, "c1");
    expect(message.role).toBe("user");
    expect(message.content).toEqual([{ type: "paragraph", attrs: { blockId: expect.any(String) } }]);
    expect(seen).toEqual([{ origin: "projection", guarded: false }]);
  });

  it("leaves a document that holds anything", () => {
    const doc = noteDoc([node("mystery")]);
    expect(ensureFirstMessage(doc)).toBe(false);
    expect(doc.getXmlFragment(CONTENT_FRAGMENT).length).toBe(1);
  });
});

describe("finding messages as the document changes underneath", () => {
  // Lookups and insert positions come from an index of the top-level
  // elements; every way the document can change must keep them right.
  const changes: Array<[string, (doc: Y.Doc) => void, string[]]> = [
    [
      "a peer inserts a message",
      (doc) => {
        const peer = new Y.Doc();
        sendMissingUpdates(doc, peer);
        insertMessageNode(peer, record("p", 15));
        sendMissingUpdates(peer, doc);
      },
      ["a", "p", "b", "new"],
    ],
    [
      "a peer removes a message",
      (doc) => {
        const peer = new Y.Doc();
        sendMissingUpdates(doc, peer);
        removeMessageNode(peer, "a");
        sendMissingUpdates(peer, doc);
      },
      ["b", "new"],
    ],
    [
      "an id and a key change in place",
      (doc) => {
        const first = doc.getXmlFragment(CONTENT_FRAGMENT).get(0) as Y.XmlElement;
        doc.transact(() => {
          first.setAttribute("blockId", "renamed");
          first.setAttribute("orderKey", "000000000000030");
        });
      },
      // "renamed" now sorts after "new", though it stands first.
      ["new", "renamed", "b"],
    ],
    [
      "a write nested in a larger transaction",
      (doc) =>
        doc.transact(() => {
          insertMessageNode(doc, record("n1", 12));
          doc.getXmlFragment(CONTENT_FRAGMENT).delete(0, 1);
        }),
      ["n1", "b", "new"],
    ],
  ];

  it.each(changes)("%s", (_name, change, expected) => {
    const doc = noteDoc([]);
    insertMessageNode(doc, record("a", 10));
    insertMessageNode(doc, record("b", 20));
    change(doc);
    insertMessageNode(doc, record("new", 25));
    expect(ids(doc)).toEqual(expected);
    for (const id of expected) expect(replaceMessageContent(doc, record(id, 0, `${id}!`))).toBe(true);
    expect(docToMessages(doc, "c1").map((m) => m.text)).toEqual(expected.map((id) => `${id}!`));
    expect(insertMessageNode(doc, record(expected[0], 1))).toBe(false);
  });
});
