import type * as Y from "yjs";
import { docToMessages, hasMessageContent } from "./docToMessages";
import type { DocMessage, MessageRole, Segment } from "./messageRecord";

/** A message as the chat view lists it: a document message without its order key. */
export type ChatViewMessage = Omit<DocMessage, "orderKey">;

export interface LegacyMessage {
  id: string;
  chatId: string;
  role: MessageRole;
  text: string;
  segments: Segment[];
  timestamp: number;
  editedAt?: number;
}

/**
 * The messages the chat view lists: those with content, oldest first by
 * creation time; equal times keep their document order.
 */
export function messagesForChatView(doc: Y.Doc, chatId: string): ChatViewMessage[] {
  return docToMessages(doc, chatId)
    .filter(hasMessageContent)
    .map(({ id, role, createdAt, updatedAt, editedAt, text, segments, content }) => ({
      id,
      chatId,
      role,
      createdAt,
      updatedAt,
      editedAt,
      text,
      segments,
      content,
    }))
    .sort((a, b) => a.createdAt - b.createdAt);
}

/** An entry in the older message shape that the chat view's list uses. */
export function toLegacyMessage(entry: ChatViewMessage): LegacyMessage {
  const message: LegacyMessage = {
    id: entry.id,
    chatId: entry.chatId,
    role: entry.role,
    text: entry.text,
    segments: entry.segments,
    timestamp: entry.createdAt,
  };
  if (entry.editedAt !== null) message.editedAt = entry.editedAt;
  return message;
}
