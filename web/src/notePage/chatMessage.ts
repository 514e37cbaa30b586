import type { MessageRole, Segment } from "../documents/content/messageRecord";
import type { AiRunStatus } from "../ai/aiRuns";

/** The note page's view record of one message. */
export interface ChatMessage {
  /** The message's block id. */
  id: string;
  chatId: string;
  role: MessageRole;
  /** Plain text; voice clips appear as markers. */
  text: string;
  segments?: Segment[];
  /** Creation time, ms. */
  timestamp: number;
  /** Last edit time, ms; absent when never edited. */
  editedAt?: number;
  /** The status of the message's latest AI run. */
  status?: AiRunStatus;
  /** Shown but not stored: its save failed, and "重试" saves it again. Never stored. */
  unsaved?: boolean;
}
