// The place of the AI reply pipeline on the note page. The start-up wiring
// fills it; until then the page runs with an assistant that never answers.

import type { AiRunStatus } from "../ai/aiRuns";
import type { ReplyMode } from "../store/records";
import type { ChatMessage } from "./chatMessage";

export interface StreamingAnswer {
  id: string;
  text: string;
}

export type StatusCallback = (status: AiRunStatus) => void;

/** What the page asks of the reply pipeline of one note. */
export interface ChatAssistant {
  streamingMessage: StreamingAnswer | null;
  isStreaming: boolean;
  /** The last stream error, shown once as a toast. */
  streamError: string | null;
  smartSend(message: ChatMessage, history: ChatMessage[], onStatus: StatusCallback, onComplete: () => void, mode: ReplyMode): Promise<void>;
  cancelStreaming(): void;
  /** Takes back messages that waited for the network; `onTaken` gets each id. */
  recoverWaitingMessages(onTaken: (messageId: string) => void): Promise<void>;
  retryFailedMessages(onStatus: (messageId: string, status: AiRunStatus) => void, onComplete: () => void): Promise<void>;
}

export type ChatAssistantHook = (chatId: string | null) => ChatAssistant;

const idleAssistant: ChatAssistant = {
  streamingMessage: null,
  isStreaming: false,
  streamError: null,
  smartSend: async () => {},
  cancelStreaming: () => {},
  recoverWaitingMessages: async () => {},
  retryFailedMessages: async () => {},
};

const useIdleAssistant: ChatAssistantHook = () => idleAssistant;

let hook: ChatAssistantHook = useIdleAssistant;

/** Fills the place; call before the first note page renders. */
export function registerChatAssistant(next: ChatAssistantHook | null): void {
  hook = next ?? useIdleAssistant;
}

/** The reply pipeline of the note. */
export function useChatAssistant(chatId: string | null): ChatAssistant {
  return hook(chatId);
}
