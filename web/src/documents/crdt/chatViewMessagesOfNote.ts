import { messagesForChatView, type ChatViewMessage } from "../content/chatViewMessages";
import { openNoteDoc } from "./openNoteDocs";

/** The chat view's message list of a note, read from its open document. */
export async function loadMessagesForChatView(chatId: string): Promise<ChatViewMessage[]> {
  return messagesForChatView(await openNoteDoc(chatId), chatId);
}
