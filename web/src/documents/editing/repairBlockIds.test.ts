import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { childBlocks } from "../schema/blockXml";
import type { BlockJson } from "../schema/blockJson";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { inProjection } from "../schema/projectionGuard";
import { msg, node, noteDoc, p } from "../testing/docBuilders";
import { repairBlockIds } from "./repairBlockIds";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** Ids of every identified block in pre-order, as [kind, id]. */
function idsOf(doc: Y.Doc): Array<[string, string]> {
  const ids: Array<[string, string]> = [];
  const visit = (block: BlockJson) => {
    if (block.attrs && "blockId" in block.attrs) ids.push([block.type, String(block.attrs.blockId)]);
    block.content?.forEach(visit);
  };
  childBlocks(doc.getXmlFragment(CONTENT_FRAGMENT)).forEach(visit);
  return ids;
}

function transactions(doc: Y.Doc) {
  const seen: Array<{ origin: unknown; guarded: boolean }> = [];
  doc.on("afterTransaction", (tr: Y.Transaction) => seen.push({ origin: tr.origin, guarded: inProjection() }));
  return seen;
}

describe("repairBlockIds", () => {
  it.each([
    ["an older message takes its messageId", [msg({ messageId: "old" }, node("paragraph", { blockId: "p1" }, "x"))], 1],
    ["blocks without ids get new ones", [msg({ blockId: "m" }, p("x"), node("bullet_list", {}, node("list_item", {}, p("y"))))], 1],
    ["shared ids are re-keyed", [msg({ blockId: "m" }, node("paragraph", { blockId: "dup" }, "a"), node("paragraph", { blockId: "dup" }, "b"))], 1],
  ])("%s, in one transaction under the heal origin", (_name, nodes, count) => {
    const doc = noteDoc(nodes);
    const seen = transactions(doc);
    expect(repairBlockIds(doc).changed).toBe(true);
    expect(seen).toHaveLength(count);
    expect(seen.every((tr) => tr.origin === "heal" && tr.guarded)).toBe(true);
    const ids = idsOf(doc).map(([, id]) => id);
    expect(ids.every(Boolean)).toBe(true);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("runs all three passes in order and reports each re-keyed block", () => {
    const long = "x".repeat(100);
    const doc = noteDoc([
      msg({ messageId: "legacy" }, node("paragraph", { blockId: "legacy" }, "clash with the message")),
      msg({ blockId: "m2" }, node("paragraph", { blockId: "p" }, "keeps"), node("callout", { blockId: "p" }, p(long)), p("no id")),
      node("mystery", { blockId: "m2" }),
    ]);
    const seen = transactions(doc);
    const { rekeyed } = repairBlockIds(doc);
    expect(seen.map((tr) => tr.origin)).toEqual(["heal", "heal", "heal"]);
    const ids = idsOf(doc);
    expect(ids[0]).toEqual(["message", "legacy"]);
    expect(ids[2]).toEqual(["message", "m2"]);
    expect(ids[3]).toEqual(["paragraph", "p"]);
    expect(rekeyed).toEqual([
      { type: "paragraph", duplicateOf: "legacy", id: ids[1][1], preview: "clash with the message\n" },
      { type: "callout", duplicateOf: "p", id: ids[4][1], preview: "x".repeat(80) },
    ]);
    for (const entry of rekeyed) expect(entry.id).toMatch(UUID);
    // Kinds outside the schema declare no block id and are left alone.
    expect(doc.getXmlFragment(CONTENT_FRAGMENT).get(2)).toHaveProperty("nodeName", "mystery");
    expect((doc.getXmlFragment(CONTENT_FRAGMENT).get(2) as Y.XmlElement).getAttribute("blockId")).toBe("m2");
  });

  it("writes nothing for a document that is already sound", () => {
    const doc = noteDoc([msg({ blockId: "m" }, node("paragraph", { blockId: "p" }, "x"), node("table", { blockId: "t" }, node("table_row", {}, node("table_cell", {}, node("paragraph", { blockId: "c" })))))]);
    const seen = transactions(doc);
    expect(repairBlockIds(doc)).toEqual({ changed: false, rekeyed: [] });
    expect(seen).toEqual([]);
  });
});
