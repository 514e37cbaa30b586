import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { msg, node, noteDoc, p, syncDocs, t } from "../testing/docBuilders";
import { docSchemaVersion, isDocWritable, raiseDocSchemaVersion, UNKNOWN_CONTENT_VERSION } from "./docVersion";
import { keepDocSchemaVersion } from "./keepDocSchemaVersion";
import { CONTENT_FRAGMENT, META_MAP, SCHEMA_VERSION_KEY } from "./noteDocLayout";

const plainMessage = () => msg({ messageId: "m1" }, p("hello"));

function countWrites(doc: Y.Doc, run: () => void): number {
  let writes = 0;
  const onUpdate = () => (writes += 1);
  doc.on("update", onUpdate);
  run();
  doc.off("update", onUpdate);
  return writes;
}

describe("stored schema version", () => {
  it.each([
    [6.7, 6],
    ["6", 6],
    ["no number", 0],
    [0, 0],
    [-3, 0],
    [7, 7],
    [undefined, 0],
  ])("stored %j reads as %i", (stored, expected) => {
    expect(docSchemaVersion(noteDoc([], stored))).toBe(expected);
  });
});

describe("isDocWritable", () => {
  const unknownKind = msg({ messageId: "m1" }, node("kanban_board", { blockId: "k" }));
  const undeclaredAttr = msg({ messageId: "m1" }, node("paragraph", { blockId: "b", align: "center" }, "x"));
  const unknownMark = msg({ messageId: "m1" }, p(t("x", "underline")));

  it.each([
    ["plain content, no version", [plainMessage()], undefined, true],
    ["plain content at 6", [plainMessage()], 6, true],
    ["plain content at 7", [plainMessage()], 7, false],
    ["unknown kind, no version", [unknownKind], undefined, false],
    ["undeclared attribute, no version", [undeclaredAttr], undefined, false],
    ["unknown text format, no version", [unknownMark], undefined, false],
    // A version this front-end knows does not vouch for the content: a
    // concurrent or older writer may have left it too low.
    ["unknown kind at version 3", [unknownKind], 3, false],
    ["undeclared attribute at version 6", [undeclaredAttr], 6, false],
    ["unknown top-level element at version 1", [node("mystery")], 1, false],
  ])("%s", (_name, nodes, version, expected) => {
    expect(isDocWritable(noteDoc(nodes, version))).toBe(expected);
  });
});

describe("raiseDocSchemaVersion", () => {
  const todoList = node("todo_list", {}, node("todo_item", { checked: "true" }, "done"));
  const image = (attrs: Record<string, unknown>) => msg({ messageId: "m1" }, node("image", attrs));

  it.each([
    ["version 3 gaining a to-do list", [msg({ messageId: "m1" }, todoList)], 3, 6],
    ["a message with a blockId", [msg({ blockId: "b1" }, p("x"))], 1, 4],
    ["an image at width 0 with no caption", [image({ widthPct: 0, caption: "" })], 1, 1],
    ["an image with a caption", [image({ caption: "sunset" })], 1, 3],
    ["an image with a width", [image({ widthPct: 50 })], 2, 3],
    ["a bare to-do item", [msg({ messageId: "m1" }, node("todo_item", {}, "x"))], undefined, 2],
    ["a section", [msg({ messageId: "m1" }, node("section", {}, p("x")))], 1, 5],
    ["an empty document", [], undefined, 1],
    ["a version above the content", [plainMessage()], 5, 5],
  ])("%s", (_name, nodes, stored, expected) => {
    const doc = noteDoc(nodes, stored);
    expect(raiseDocSchemaVersion(doc)).toBe(expected);
    expect(docSchemaVersion(doc)).toBe(expected);
  });

  it.each([
    ["unknown content at version 2", [msg({ messageId: "m1" }, node("kanban_board"))], 2, UNKNOWN_CONTENT_VERSION, 2],
    ["a version above ours", [plainMessage()], 9, 9, 9],
  ])("%s writes nothing", (_name, nodes, stored, answer, after) => {
    const doc = noteDoc(nodes, stored);
    expect(countWrites(doc, () => expect(raiseDocSchemaVersion(doc)).toBe(answer))).toBe(0);
    expect(docSchemaVersion(doc)).toBe(after);
  });
});

describe("concurrent version writes", () => {
  function peer(clientID: number, base: Uint8Array): Y.Doc {
    const doc = new Y.Doc();
    doc.clientID = clientID;
    Y.applyUpdate(doc, base, "crdt-remote");
    keepDocSchemaVersion(doc);
    return doc;
  }

  const append = (doc: Y.Doc, block: ReturnType<typeof node>) => {
    const fresh = noteDoc([msg({ blockId: `b-${doc.clientID}` }, block)]);
    const element = fresh.getXmlFragment(CONTENT_FRAGMENT).get(0) as Y.XmlElement;
    doc.transact(() => doc.getXmlFragment(CONTENT_FRAGMENT).push([element.clone()]));
  };

  // Both orders of client ids, so that either write may win the tie-break.
  it.each([
    [1, 2],
    [2, 1],
  ])("never settles below the content (clients %i and %i)", (first, second) => {
    const base = Y.encodeStateAsUpdate(noteDoc([msg({ blockId: "b0" }, p("start"))], 4));
    const needsSix = peer(first, base);
    const needsFive = peer(second, base);
    append(needsSix, node("todo_list", {}, node("todo_item", {}, "task")));
    raiseDocSchemaVersion(needsSix);
    append(needsFive, node("section", {}, p("a"), p("b")));
    raiseDocSchemaVersion(needsFive);

    syncDocs(needsSix, needsFive);
    syncDocs(needsSix, needsFive);

    for (const doc of [needsSix, needsFive]) {
      expect(doc.getMap(META_MAP).get(SCHEMA_VERSION_KEY)).toBe(6);
    }
    expect(Y.encodeStateVector(needsSix)).toEqual(Y.encodeStateVector(needsFive));
  });

  it("leaves a document with unknown content alone", () => {
    const base = Y.encodeStateAsUpdate(noteDoc([msg({ blockId: "b0" }, node("kanban_board"))], 3));
    const mine = peer(1, base);
    const theirs = peer(2, base);
    theirs.getMap(META_MAP).set(SCHEMA_VERSION_KEY, 2);
    expect(countWrites(mine, () => syncDocs(theirs, mine))).toBe(1);
    expect(docSchemaVersion(mine)).toBe(2);
  });
});
