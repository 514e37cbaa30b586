import type { ChatMessage } from "./chatMessage";
import { hasTranscript } from "./messageCopy";

export type MessageActionId = "copy" | "copy-with-transcripts" | "edit" | "retry" | "delete";

export interface MessageAction {
  id: MessageActionId;
  label: string;
  /** Drawn in the danger colours, after a separator. */
  isDanger: boolean;
}

export interface MessageActionCallbacks {
  onEdit?: (id: string) => void;
  onDelete?: (id: string) => void;
  onRetry?: (id: string) => void;
}

/** The items of a message's action menu, in order. */
export function messageActions(message: ChatMessage, callbacks: MessageActionCallbacks): MessageAction[] {
  const isUser = message.role === "user";
  const actions: MessageAction[] = [{ id: "copy", label: "复制原文", isDanger: false }];
  if (hasTranscript(message.segments)) actions.push({ id: "copy-with-transcripts", label: "复制含转写", isDanger: false });
  if (isUser && callbacks.onEdit) actions.push({ id: "edit", label: "编辑", isDanger: false });
  if (isUser && message.status === "failed" && callbacks.onRetry) actions.push({ id: "retry", label: "重试", isDanger: false });
  if (callbacks.onDelete) actions.push({ id: "delete", label: "删除", isDanger: true });
  return actions;
}
