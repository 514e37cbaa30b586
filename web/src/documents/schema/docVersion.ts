import * as Y from "yjs";
import { ATTRIBUTE_VERSIONS, isAttrSet, isMarkKind, nodeKind } from "./blockKinds";
import type { BlockJson } from "./blockJson";
import { childBlocks } from "./blockXml";
import { CONTENT_FRAGMENT, DOC_SCHEMA_VERSION, META_MAP, SCHEMA_VERSION_KEY } from "./noteDocLayout";
import { ORIGIN_LOCAL } from "./transactionOrigins";

/** What `raiseDocSchemaVersion` answers for content no version knows. */
export const UNKNOWN_CONTENT_VERSION = Number.MAX_SAFE_INTEGER;

/** The stored schema version: a positive whole number, or 0 when there is none. */
export function docSchemaVersion(doc: Y.Doc): number {
  const stored = Number(doc.getMap(META_MAP).get(SCHEMA_VERSION_KEY));
  return Number.isFinite(stored) && stored > 0 ? Math.floor(stored) : 0;
}

/**
 * The lowest version that knows a node and everything inside it; Infinity
 * when it holds a kind or mark no version knows.
 */
export function nodeVersion(node: BlockJson): number {
  const kind = nodeKind(node.type);
  if (!kind) return Infinity;
  let version = kind.since;
  const attributeVersions = ATTRIBUTE_VERSIONS[node.type];
  if (attributeVersions && node.attrs) {
    for (const [attr, since] of Object.entries(attributeVersions)) {
      if (isAttrSet(node.type, attr, node.attrs[attr])) version = Math.max(version, since);
    }
  }
  for (const mark of node.marks ?? []) {
    if (!isMarkKind(mark.type)) return Infinity;
  }
  for (const child of node.content ?? []) {
    version = Math.max(version, nodeVersion(child));
    if (version === Infinity) return Infinity;
  }
  return version;
}

/** The version the document's content needs: at least 1, Infinity when unknown. */
export function contentVersion(doc: Y.Doc): number {
  let version = 1;
  for (const node of childBlocks(doc.getXmlFragment(CONTENT_FRAGMENT))) {
    version = Math.max(version, nodeVersion(node));
    if (version === Infinity) break;
  }
  return version;
}

function isUnrecognised(item: Y.XmlElement | Y.XmlText): boolean {
  if (item instanceof Y.XmlText) {
    // Formatting lives in format items between the text items; reading them
    // directly spares building the text's whole delta.
    for (let run = item._start; run !== null; run = run.right) {
      if (!run.deleted && run.content instanceof Y.ContentFormat && !isMarkKind(run.content.key)) return true;
    }
    return false;
  }
  const kind = nodeKind(item.nodeName);
  if (!kind && !isMarkKind(item.nodeName)) return true;
  for (const name of Object.keys(item.getAttributes())) {
    if (!kind || !(name in kind.attrs)) return true;
  }
  for (const child of item.toArray()) {
    if ((child instanceof Y.XmlElement || child instanceof Y.XmlText) && isUnrecognised(child)) return true;
  }
  return false;
}

/**
 * Whether the content holds anything this front-end does not know: an
 * element of an unknown kind, an attribute its kind does not declare, or a
 * text formatting attribute other than the four marks. Editing such content
 * through the schema would silently drop it.
 */
export function hasUnrecognisedContent(doc: Y.Doc): boolean {
  for (const child of doc.getXmlFragment(CONTENT_FRAGMENT).toArray()) {
    if ((child instanceof Y.XmlElement || child instanceof Y.XmlText) && isUnrecognised(child)) return true;
  }
  return false;
}

/**
 * Whether this front-end may edit the document: its stored version is not
 * above ours and it holds nothing we do not know. Content is checked at every
 * stored version, because a concurrent or older writer may have left a
 * version lower than what the content needs.
 */
export function isDocWritable(doc: Y.Doc): boolean {
  if (docSchemaVersion(doc) > DOC_SCHEMA_VERSION) return false;
  return !hasUnrecognisedContent(doc);
}

function writeVersion(doc: Y.Doc, version: number): void {
  doc.transact(() => doc.getMap(META_MAP).set(SCHEMA_VERSION_KEY, version), ORIGIN_LOCAL);
}

/**
 * Raises the stored version to what the content needs (never lowers it) and
 * answers the version now in force. Writes nothing for a document above our
 * version or holding unknown content. Callers run it on writable documents.
 */
export function raiseDocSchemaVersion(doc: Y.Doc): number {
  const stored = docSchemaVersion(doc);
  if (stored > DOC_SCHEMA_VERSION) return stored;
  const needed = contentVersion(doc);
  if (needed === Infinity) return UNKNOWN_CONTENT_VERSION;
  const raised = Math.max(stored, needed, 1);
  if (raised !== stored) writeVersion(doc, raised);
  return raised;
}
