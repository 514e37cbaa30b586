// The in-page bus that tells open views a note changed or went away.

export interface ChatEvent {
  type: "update" | "delete";
  chatId: string;
}

type ChatEventListener = (event: ChatEvent) => void;

const listeners: ChatEventListener[] = [];

/** Adds a listener; answers the function that removes it. */
export function subscribeChatEvents(listener: ChatEventListener): () => void {
  listeners.push(listener);
  return () => {
    const index = listeners.indexOf(listener);
    if (index >= 0) listeners.splice(index, 1);
  };
}

/** Calls every listener in subscription order; one that throws is logged and the rest still run. */
export function emitChatEvent(event: ChatEvent): void {
  for (const listener of [...listeners]) {
    try {
      listener(event);
    } catch (error) {
      console.error("[chat-events] 订阅者执行失败:", error);
    }
  }
}
