import * as Y from "yjs";
import { randomUuid } from "../../lib/randomUuid";
import { messageContentBlocks, messageToNode } from "../content/messageContent";
import type { MessageRecord } from "../content/messageRecord";
import { readMessage } from "../content/messageSegments";
import { blockToXml, xmlToBlock } from "../schema/blockXml";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { orderKey } from "../schema/orderKey";
import { withProjectionGuard } from "../schema/projectionGuard";
import { ORIGIN_PROJECTION } from "../schema/transactionOrigins";
import { topLevelIndex } from "./topLevelIndex";

// Whole-message writes into a note document. They do not check whether the
// document may be written; their callers do.

/** Index of the first top-level element with this id, or -1. */
export function findMessageIndex(doc: Y.Doc, id: string): number {
  return topLevelIndex(doc).find(id);
}

/** The first top-level element with this id, if any. */
export function findMessage(doc: Y.Doc, id: string): Y.XmlElement | undefined {
  const index = findMessageIndex(doc, id);
  return index < 0 ? undefined : (topLevelIndex(doc).element(index) ?? undefined);
}

/**
 * Inserts the record as a new message, after every message whose order key
 * is not greater than its own. Answers false, changing nothing, when the id
 * is empty or already present.
 */
export function insertMessageNode(doc: Y.Doc, record: MessageRecord): boolean {
  if (!record.id || findMessageIndex(doc, record.id) >= 0) return false;
  const fragment = doc.getXmlFragment(CONTENT_FRAGMENT);
  const index = topLevelIndex(doc);
  const key = orderKey(record.timestamp);
  const position = index.positionAfter(key);
  const element = blockToXml(messageToNode(record));
  // Inserting after a known neighbour spares Yjs a walk along every message.
  const before = position > 0 ? index.element(position - 1) : null;
  index.inserted(position, element, record.id, key, () =>
    withProjectionGuard(() =>
      doc.transact(() => {
        if (position === 0 || before) fragment.insertAfter(before, [element]);
        else fragment.insert(position, [element]);
      }, ORIGIN_PROJECTION),
    ),
  );
  return true;
}

/**
 * Replaces a message's blocks with the record's content and stamps its
 * update (and edit) time. Answers false when the message is not there.
 */
export function replaceMessageContent(doc: Y.Doc, record: MessageRecord): boolean {
  const message = findMessage(doc, record.id);
  if (!message) return false;
  const blocks = messageContentBlocks(record).map(blockToXml);
  const updatedAt = record.updatedAt && record.updatedAt > 0 ? record.updatedAt : record.timestamp;
  withProjectionGuard(() =>
    doc.transact(() => {
      if (message.length > 0) message.delete(0, message.length);
      if (blocks.length > 0) message.insert(0, blocks);
      message.setAttribute("updatedAt", String(updatedAt));
      if (record.editedAt) message.setAttribute("editedAt", String(record.editedAt));
    }, ORIGIN_PROJECTION),
  );
  return true;
}

/**
 * Whether the message already holds what `replaceMessageContent` would
 * write for the record: the same text and media and the same update (and
 * edit) time.
 */
export function messageHoldsRecord(doc: Y.Doc, record: MessageRecord): boolean {
  const message = findMessage(doc, record.id);
  if (!message) return false;
  const updatedAt = record.updatedAt && record.updatedAt > 0 ? record.updatedAt : record.timestamp;
  if (message.getAttribute("updatedAt") !== String(updatedAt)) return false;
  if (record.editedAt && message.getAttribute("editedAt") !== String(record.editedAt)) return false;
  const held = readMessage(xmlToBlock(message));
  const wanted = readMessage(messageToNode(record));
  return held.text === wanted.text && JSON.stringify(held.segments) === JSON.stringify(wanted.segments);
}

/**
 * Removes a message. Runs outside the projection guard on purpose: observers
 * of the document do react to a removal.
 */
export function removeMessageNode(doc: Y.Doc, blockId: string): boolean {
  const index = findMessageIndex(doc, blockId);
  if (index < 0) return false;
  topLevelIndex(doc).removed(index, () =>
    doc.transact(() => doc.getXmlFragment(CONTENT_FRAGMENT).delete(index, 1), ORIGIN_PROJECTION),
  );
  return true;
}

/** Sets a message's `updatedAt` to `time` when it differs. */
export function stampMessageUpdatedAt(doc: Y.Doc, blockId: string, time: number): void {
  const message = findMessage(doc, blockId);
  if (!message) return;
  const current = Number(message.getAttribute("updatedAt") ?? 0);
  if (current === time) return;
  withProjectionGuard(() => doc.transact(() => message.setAttribute("updatedAt", String(time)), ORIGIN_PROJECTION));
}

/**
 * Gives an empty document its first message: a user message holding one
 * empty paragraph. Answers whether it wrote one.
 */
export function ensureFirstMessage(doc: Y.Doc): boolean {
  const fragment = doc.getXmlFragment(CONTENT_FRAGMENT);
  if (fragment.length > 0) return false;
  const element = blockToXml(messageToNode({ id: randomUuid(), chatId: "", role: "user", text: "", timestamp: Date.now() }));
  doc.transact(() => fragment.insert(0, [element]), ORIGIN_PROJECTION);
  return true;
}
