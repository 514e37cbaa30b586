import type { MessageRole, Segment } from "../documents/content/messageRecord";

/** How far the AI has got with a user message (its latest AI run). */
export type AiRunStatus = "unread" | "judging" | "waiting_network" | "generating" | "read" | "no_reply" | "failed";

/** The note page's view record of one message. */
export interface ChatMessage {
  /** The message's block id. */
  id: string;
  chatId: string;
  role: MessageRole;
  /** Plain text; voice clips appear as their markers. */
  text: string;
  segments?: Segment[];
  /** Creation time, milliseconds. */
  timestamp: number;
  /** Last edit time; absent when never edited. */
  editedAt?: number;
  status?: AiRunStatus;
}
