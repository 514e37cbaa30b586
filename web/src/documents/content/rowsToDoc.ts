import * as Y from "yjs";
import { blockToXml } from "../schema/blockXml";
import { CONTENT_FRAGMENT, META_MAP, SCHEMA_VERSION_KEY } from "../schema/noteDocLayout";
import { ORIGIN_MIGRATE } from "../schema/transactionOrigins";
import { messageToNode } from "./messageContent";
import type { MessageRecord } from "./messageRecord";

/**
 * Builds a new note document from stored message rows, oldest first (equal
 * times keep their order), stamped version 1; the first projection raises
 * the version to what the content needs. The caller owns the document.
 */
export function rowsToDoc(rows: MessageRecord[]): Y.Doc {
  const doc = new Y.Doc();
  const sorted = [...rows].sort((a, b) => a.timestamp - b.timestamp);
  doc.transact(() => {
    const elements = sorted.map((row) => blockToXml(messageToNode(row)));
    if (elements.length > 0) doc.getXmlFragment(CONTENT_FRAGMENT).insert(0, elements);
    doc.getMap(META_MAP).set(SCHEMA_VERSION_KEY, 1);
  }, ORIGIN_MIGRATE);
  return doc;
}
