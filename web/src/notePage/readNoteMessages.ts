import { latestAiRunStatuses } from "../ai/aiRuns";
import { toLegacyMessage } from "../documents/content/chatViewMessages";
import { refreshNoteDoc } from "../documents/crdt/noteDocRefresh";
import { openNoteDoc } from "../documents/crdt/openNoteDocs";
import type { ChatMessage } from "./chatMessage";
import { chatViewMessagesOf } from "./chatViewMessagesOfDoc";

/** Messages the page shows at first; each loading of earlier ones adds as many. */
export const MESSAGE_WINDOW = 50;

/** Reads the note's messages from its document, each with its latest AI run status. */
export async function readNoteMessages(chatId: string): Promise<ChatMessage[]> {
  await refreshNoteDoc(chatId);
  const [entries, statuses] = await Promise.all([openNoteDoc(chatId).then((doc) => chatViewMessagesOf(doc, chatId)), latestAiRunStatuses(chatId)]);
  return entries.map((entry) => {
    const message: ChatMessage = toLegacyMessage(entry);
    const status = statuses.get(message.id);
    if (status) message.status = status;
    return message;
  });
}
