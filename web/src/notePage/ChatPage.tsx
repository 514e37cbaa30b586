// The route component of "/chat/:id": the note page keyed by the note, so
// every note starts afresh, with the opener's prefetched record and messages
// when they belong to this note.

import { useLocation, useParams } from "react-router";
import { useLayoutContext } from "../shell/layout/layoutContext";
import type { ChatRecord } from "../store/records";
import type { ChatMessage } from "./chatMessage";
import { NotePage } from "./NotePage";

function prefetched(state: unknown, id: string | undefined): { chat: ChatRecord; messages: ChatMessage[] } | null {
  if (!id || typeof state !== "object" || state === null) return null;
  const { chat, messages } = state as { chat?: unknown; messages?: unknown };
  if (typeof chat !== "object" || chat === null || (chat as { id?: unknown }).id !== id || !Array.isArray(messages)) return null;
  return { chat: chat as ChatRecord, messages: messages as ChatMessage[] };
}

export default function ChatPage() {
  const { id } = useParams();
  const location = useLocation();
  const { openConflicts } = useLayoutContext();
  return (
    <div data-testid="chat-page" data-chat-id={id} className="h-full">
      <NotePage key={id ?? ""} chatId={id ?? null} initial={prefetched(location.state, id)} onOpenConflicts={openConflicts} />
    </div>
  );
}
