// The chat view's messages of an open note document, derived once per state
// of the document. Opening a note reads them twice (the opener's prefetch,
// or the last-note restore, and then the page's own read), and for a long
// note the derivation is the costliest part of opening it.

import type * as Y from "yjs";
import { messagesForChatView, type ChatViewMessage } from "../documents/content/chatViewMessages";

const derived = new WeakMap<Y.Doc, readonly ChatViewMessage[]>();

/**
 * `messagesForChatView` of `doc` (the document of note `chatId`), shared by
 * every caller until the document next changes. The list and its entries
 * belong to all callers: none may change them.
 */
export function chatViewMessagesOf(doc: Y.Doc, chatId: string): readonly ChatViewMessage[] {
  const known = derived.get(doc);
  if (known) return known;
  const messages = messagesForChatView(doc, chatId);
  derived.set(doc, messages);
  doc.once("update", () => derived.delete(doc));
  return messages;
}
