// Opening a note from a list: its record and first messages are read while
// the click is fresh, and the note page gets them with the navigation when
// they arrive within 250 ms, so it draws its first screen at once; otherwise
// the page loads them itself. A later open makes an earlier one moot.

import { useCallback, useRef } from "react";
import { chatPage } from "../notePage/lazyChatPage";
import { useTransitionNavigate } from "../shell/motion/navigateWithTransition";
import { getNoteMessagesReader } from "../shell/slots/noteMessages";
import { getChat } from "../store/localStore";
import type { ChatRecord } from "../store/records";

export const PREFETCH_WAIT_MS = 250;
/** The User Timing entry of each prefetch, for profiles and the tree benchmark. */
export const PREFETCH_MEASURE = "tarnwick:note-prefetch";

export interface NotePrefetch {
  chat: ChatRecord;
  messages: unknown[];
}

/** The note and its first messages, or null when either cannot be read (logged). */
async function prefetchNote(id: string): Promise<NotePrefetch | null> {
  const started = performance.now();
  try {
    const readMessages = getNoteMessagesReader();
    const [chat, messages] = await Promise.all([getChat(id), readMessages ? readMessages(id) : Promise.resolve(null)]);
    return chat && messages ? { chat, messages } : null;
  } catch (error) {
    console.error("[chat-route] 预取笔记首屏失败:", error);
    return null;
  } finally {
    performance.measure(PREFETCH_MEASURE, { start: started, end: performance.now() });
  }
}

/**
 * Waits for the prefetch or the 250 ms, whichever is first; answers the
 * prefetch when it won. Exported for the race's own test.
 */
export function raceWithWait<T>(prefetch: Promise<T | null>, waitMs: number = PREFETCH_WAIT_MS): Promise<T | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const wait = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), waitMs);
  });
  return Promise.race([prefetch, wait]).finally(() => clearTimeout(timer));
}

export function useOpenNote(): (id: string) => Promise<void> {
  const navigate = useTransitionNavigate();
  const sequence = useRef(0);
  return useCallback(
    async (id: string) => {
      const ticket = ++sequence.current;
      chatPage.preload().catch(() => undefined);
      const prefetched = await raceWithWait(prefetchNote(id));
      if (ticket !== sequence.current) return;
      navigate(`/chat/${id}`, prefetched ? { state: prefetched } : undefined);
    },
    [navigate],
  );
}
