import * as Y from "yjs";
import { randomUuid } from "../../lib/randomUuid";
import { blockPlainText } from "../content/blockPlainText";
import { declaresBlockId } from "../schema/blockKinds";
import { xmlToBlock } from "../schema/blockXml";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { withProjectionGuard } from "../schema/projectionGuard";
import { ORIGIN_HEAL } from "../schema/transactionOrigins";

/** A block that shared its id with an earlier one and was given a new id. */
export interface RekeyedBlock {
  type: string;
  duplicateOf: string;
  id: string;
  /** The first 80 characters of its text. */
  preview: string;
}

export interface BlockIdRepair {
  changed: boolean;
  rekeyed: RekeyedBlock[];
}

const attrText = (element: Y.XmlElement, name: string): string => {
  const value = element.getAttribute(name) as unknown;
  return value === undefined || value === null ? "" : String(value);
};

interface Identified {
  element: Y.XmlElement;
  id: string;
  topLevel: boolean;
}

/** Every identified element in pre-order, each top-level element first, with its id. */
function identifiedBlocks(fragment: Y.XmlFragment): Identified[] {
  const found: Identified[] = [];
  const visit = (element: Y.XmlElement, topLevel: boolean) => {
    if (declaresBlockId(element.nodeName)) found.push({ element, id: attrText(element, "blockId"), topLevel });
    for (const child of element.toArray()) if (child instanceof Y.XmlElement) visit(child, false);
  };
  for (const child of fragment.toArray()) if (child instanceof Y.XmlElement) visit(child, true);
  return found;
}

function heal(doc: Y.Doc, write: () => void): void {
  withProjectionGuard(() => doc.transact(write, ORIGIN_HEAL));
}

/**
 * Gives every identified block a unique id, in three passes (each one
 * transaction, skipped when it finds nothing): older messages take their
 * messageId, blocks without an id get one, and of blocks sharing an id the
 * first in pre-order keeps it while the others are re-keyed.
 */
export function repairBlockIds(doc: Y.Doc): BlockIdRepair {
  // One walk reads every id; the passes then work on that list.
  const blocks = identifiedBlocks(doc.getXmlFragment(CONTENT_FRAGMENT));
  let changed = false;

  const legacy = blocks.filter((b) => b.topLevel && !b.id && b.element.nodeName === "message" && attrText(b.element, "messageId"));
  if (legacy.length > 0) {
    for (const block of legacy) block.id = attrText(block.element, "messageId");
    heal(doc, () => legacy.forEach((block) => block.element.setAttribute("blockId", block.id)));
    changed = true;
  }

  const missing = blocks.filter((block) => !block.id);
  if (missing.length > 0) {
    for (const block of missing) block.id = randomUuid();
    heal(doc, () => missing.forEach((block) => block.element.setAttribute("blockId", block.id)));
    changed = true;
  }

  const seen = new Set<string>();
  const duplicates = blocks.filter((block) => {
    if (!seen.has(block.id)) {
      seen.add(block.id);
      return false;
    }
    return true;
  });
  const rekeyed: RekeyedBlock[] = duplicates.map((block) => ({
    type: block.element.nodeName,
    duplicateOf: block.id,
    id: randomUuid(),
    preview: blockPlainText(xmlToBlock(block.element)).slice(0, 80),
  }));
  if (duplicates.length > 0) {
    heal(doc, () => duplicates.forEach((block, i) => block.element.setAttribute("blockId", rekeyed[i].id)));
    changed = true;
  }
  return { changed, rekeyed };
}
