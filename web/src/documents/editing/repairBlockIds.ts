import * as Y from "yjs";
import { blockPlainText } from "../content/blockPlainText";
import { declaresBlockId } from "../schema/blockKinds";
import { xmlToBlock } from "../schema/blockXml";
import { newUuid } from "../schema/newUuid";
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

const idOf = (element: Y.XmlElement): string => {
  const value = element.getAttribute("blockId") as unknown;
  return value === undefined || value === null ? "" : String(value);
};

/** Every element of the fragment in pre-order, each top-level element first. */
function preOrder(fragment: Y.XmlFragment): Y.XmlElement[] {
  const elements: Y.XmlElement[] = [];
  const visit = (element: Y.XmlElement) => {
    elements.push(element);
    for (const child of element.toArray()) if (child instanceof Y.XmlElement) visit(child);
  };
  for (const child of fragment.toArray()) if (child instanceof Y.XmlElement) visit(child);
  return elements;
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
  const fragment = doc.getXmlFragment(CONTENT_FRAGMENT);
  let changed = false;

  const legacy = fragment
    .toArray()
    .filter((child): child is Y.XmlElement => child instanceof Y.XmlElement && child.nodeName === "message")
    .filter((message) => !idOf(message) && String(message.getAttribute("messageId") ?? ""));
  if (legacy.length > 0) {
    heal(doc, () => legacy.forEach((message) => message.setAttribute("blockId", String(message.getAttribute("messageId")))));
    changed = true;
  }

  const missing = preOrder(fragment).filter((element) => declaresBlockId(element.nodeName) && !idOf(element));
  if (missing.length > 0) {
    heal(doc, () => missing.forEach((element) => element.setAttribute("blockId", newUuid())));
    changed = true;
  }

  const seen = new Set<string>();
  const duplicates: Y.XmlElement[] = [];
  for (const element of preOrder(fragment)) {
    if (!declaresBlockId(element.nodeName)) continue;
    const id = idOf(element);
    if (seen.has(id)) duplicates.push(element);
    else seen.add(id);
  }
  const rekeyed: RekeyedBlock[] = [];
  if (duplicates.length > 0) {
    heal(doc, () => {
      for (const element of duplicates) {
        const id = newUuid();
        rekeyed.push({
          type: element.nodeName,
          duplicateOf: idOf(element),
          id,
          preview: blockPlainText(xmlToBlock(element)).slice(0, 80),
        });
        element.setAttribute("blockId", id);
      }
    });
    changed = true;
  }
  return { changed, rekeyed };
}
