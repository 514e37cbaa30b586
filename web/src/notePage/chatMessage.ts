import type { AiRunStatus } from "../ai/aiRuns";
import type { MessageRole, Segment } from "../documents/content/messageRecord";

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
  /** How far the AI has got with a user message (its latest AI run). */
  status?: AiRunStatus;
  /** Shown but not stored: its save failed, and "重试" saves it again. Never stored. */
  unsaved?: boolean;
}
