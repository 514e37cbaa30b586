import { useEffect, useRef } from "react";
import { pushNoteUpdatesQuietly, refreshNoteDoc } from "../documents/crdt/noteDocRefresh";
import { crdtSignalSupported, onCrdtSignal, onSyncComplete } from "../sync/syncSignals";

const TICK_MS = 5_000;
const POLL_MS = 5_000;
const POLL_WITH_SIGNALS_MS = 30_000;

const isVisible = () => typeof document === "undefined" || document.visibilityState === "visible";

/**
 * Keeps the open note in step with the server while the page shows it: after
 * each sync run (pushing first), on each signal for the note, and on a slow
 * poll while visible. `onChange` runs only when a pull applied updates.
 */
export function useNoteSyncRefresh(chatId: string | null, onChange: () => Promise<unknown>): void {
  const latestOnChange = useRef(onChange);
  useEffect(() => {
    latestOnChange.current = onChange;
  });

  useEffect(() => {
    if (!chatId) return;
    let isActive = true;
    let lastPoll = Date.now();

    const refresh = async (push: boolean) => {
      try {
        if (push) await pushNoteUpdatesQuietly(chatId);
        const applied = await refreshNoteDoc(chatId);
        if (!isActive || applied <= 0) return;
        await latestOnChange.current();
      } catch (error) {
        console.error("同步后刷新消息失败:", error);
      }
    };

    const stopSync = onSyncComplete(() => void refresh(true));
    // The signal names no note: any open note looks for its own news.
    const stopSignal = onCrdtSignal(() => {
      if (isVisible()) void refresh(false);
    });
    const timer = setInterval(() => {
      const interval = crdtSignalSupported() ? POLL_WITH_SIGNALS_MS : POLL_MS;
      if (!isVisible() || Date.now() - lastPoll < interval) return;
      lastPoll = Date.now();
      void refresh(true);
    }, TICK_MS);
    return () => {
      isActive = false;
      stopSync();
      stopSignal();
      clearInterval(timer);
    };
  }, [chatId]);
}
