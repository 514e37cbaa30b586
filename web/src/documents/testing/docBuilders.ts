// Builders so that a test reads as the note it builds:
// noteDoc(msg({ blockId: "m1" }, p("hello ", t("world", "strong")))).

import * as Y from "yjs";
import type { BlockJson, MarkJson } from "../schema/blockJson";
import { nodeKind } from "../schema/blockKinds";
import { blockToXml } from "../schema/blockXml";
import { CONTENT_FRAGMENT, META_MAP, SCHEMA_VERSION_KEY } from "../schema/noteDocLayout";
import { sendMissingUpdates } from "./peerExchange";

type Child = BlockJson | string;

const toNode = (child: Child): BlockJson => (typeof child === "string" ? { type: "text", text: child } : child);

/** A node of any kind, known or not, with exactly the attributes given. */
export function node(type: string, attrs: Record<string, unknown> = {}, ...children: Child[]): BlockJson {
  const result: BlockJson = { type };
  if (Object.keys(attrs).length > 0) result.attrs = attrs;
  if (children.length > 0) result.content = children.map(toNode);
  return result;
}

/** A text run with marks given by name ("strong") or in full ({ type: "link", attrs }). */
export function t(text: string, ...marks: Array<string | MarkJson>): BlockJson {
  const result: BlockJson = { type: "text", text };
  if (marks.length > 0) result.marks = marks.map((mark) => (typeof mark === "string" ? { type: mark } : mark));
  return result;
}

export const msg = (attrs: Record<string, unknown>, ...blocks: Child[]) => node("message", attrs, ...blocks);
export const p = (...inline: Child[]) => node("paragraph", {}, ...inline);
export const withAttrs = (block: BlockJson, attrs: Record<string, unknown>): BlockJson => ({
  ...block,
  attrs: { ...block.attrs, ...attrs },
});

/** A document holding these top-level nodes, with a stored version when given. */
export function noteDoc(nodes: BlockJson[], version?: unknown): Y.Doc {
  const doc = new Y.Doc();
  doc.transact(() => {
    const fragment = doc.getXmlFragment(CONTENT_FRAGMENT);
    if (nodes.length > 0) fragment.insert(0, nodes.map(blockToXml));
    if (version !== undefined) doc.getMap(META_MAP).set(SCHEMA_VERSION_KEY, version);
  });
  return doc;
}

/** Exchanges every update between the documents until they hold the same state. */
export function syncDocs(...docs: Y.Doc[]): void {
  for (const from of docs) {
    for (const to of docs) {
      if (from !== to) sendMissingUpdates(from, to);
    }
  }
}

/**
 * A node as a test compares it: without block ids and without attributes
 * that hold their kind's default, so expectations name only what matters.
 */
export function shape(block: BlockJson): BlockJson {
  const result: BlockJson = { type: block.type };
  const defaults = nodeKind(block.type)?.attrs ?? {};
  const attrs = Object.fromEntries(
    Object.entries(block.attrs ?? {}).filter(([name, value]) => name !== "blockId" && String(value) !== String(defaults[name] ?? "")),
  );
  if (Object.keys(attrs).length > 0) result.attrs = attrs;
  if (block.text !== undefined) result.text = block.text;
  if (block.marks) result.marks = block.marks;
  if (block.content) result.content = block.content.map(shape);
  return result;
}
