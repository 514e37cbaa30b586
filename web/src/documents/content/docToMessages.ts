import * as Y from "yjs";
import { randomUuid } from "../../lib/randomUuid";
import { attrText, type BlockJson } from "../schema/blockJson";
import { xmlToBlock } from "../schema/blockXml";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { orderKey } from "../schema/orderKey";
import type { DocMessage } from "./messageRecord";
import { readMessage } from "./messageSegments";

function timeAttr(node: BlockJson, name: string): number {
  const value = Number(node.attrs?.[name] ?? 0);
  return Number.isFinite(value) ? value : 0;
}

/** Reads one message node; `index` names it in the warning when it has no id. */
export function nodeToDocMessage(node: BlockJson, chatId: string, index: number): DocMessage {
  let id = attrText(node, "blockId") || attrText(node, "messageId");
  if (!id) {
    id = randomUuid();
    console.warn("[crdt] 消息节点缺少 blockId，已临时生成 UUID:", index);
  }
  const createdAt = timeAttr(node, "createdAt");
  const updatedAt = timeAttr(node, "updatedAt");
  const editedAt = timeAttr(node, "editedAt");
  return {
    id,
    chatId,
    role: attrText(node, "role") === "assistant" ? "assistant" : "user",
    orderKey: attrText(node, "orderKey") || orderKey(createdAt),
    createdAt,
    updatedAt: updatedAt || createdAt,
    editedAt: editedAt || null,
    ...readMessage(node),
    content: node.content ?? [],
  };
}

/** The messages of a note document, in document order. */
export function docToMessages(doc: Y.Doc, chatId: string): DocMessage[] {
  const messages: DocMessage[] = [];
  doc
    .getXmlFragment(CONTENT_FRAGMENT)
    .toArray()
    .forEach((child, index) => {
      if (child instanceof Y.XmlElement && child.nodeName === "message") {
        messages.push(nodeToDocMessage(xmlToBlock(child), chatId, index));
      }
    });
  return messages;
}

/** Whether a message shows anything: text that is not blank, or media. */
export function hasMessageContent(message: Pick<DocMessage, "text" | "segments">): boolean {
  if (message.text.trim().length > 0) return true;
  return message.segments.some((segment) => segment.type !== "text" || segment.text.trim().length > 0);
}
