// What starts sync runs in a page: the page's start, the network coming
// back, the page becoming visible or hidden, the window's focus; with them
// the event stream and the push of unsent note updates. Mounted once by the
// application's data provider.

import { useEffect, useSyncExternalStore } from "react";
import { crdtPushFailedSinceFlush, flushAllNoteUpdates } from "../documents/crdt/noteDocExchange";
import { getSyncEngine } from "./syncEngine";

const FLUSH_RETRY_MS = 30_000;

function subscribeOnline(onChange: () => void): () => void {
  window.addEventListener("online", onChange);
  window.addEventListener("offline", onChange);
  return () => {
    window.removeEventListener("online", onChange);
    window.removeEventListener("offline", onChange);
  };
}

const isVisible = () => document.visibilityState === "visible";

function runSync(reason: string): void {
  getSyncEngine()
    .sync()
    .catch((error: unknown) => console.error(`[Sync] ${reason} sync failed:`, error));
}

function flushNotes(): void {
  flushAllNoteUpdates().catch((error: unknown) => console.error("[Sync] pending crdt flush failed:", error));
}

// Unfinished AI replies would be marked interrupted here; the AI runs do not
// keep any across a page's sleep in this edition.
function markInterruptedAiTasks(): void {}

/** Starts the page's sync triggers; answers whether the browser reports being online. */
export function useSyncTriggers(): { isOnline: boolean } {
  const isOnline = useSyncExternalStore(subscribeOnline, () => navigator.onLine, () => true);

  useEffect(() => {
    const engine = getSyncEngine();
    let offline = !navigator.onLine;
    if (!offline) {
      engine.sync().catch((error: unknown) => console.error("[Sync] startup sync failed:", error));
      engine.startStream();
      flushNotes();
    }
    const onOnline = () => {
      if (!offline) return;
      offline = false;
      markInterruptedAiTasks();
      runSync("network restore");
      engine.startStream();
      flushNotes();
    };
    const onOffline = () => {
      offline = true;
      engine.stopStream();
    };
    const onVisibility = () => {
      if (isVisible()) {
        markInterruptedAiTasks();
        runSync("visible");
        engine.startStream();
        flushNotes();
      } else {
        runSync("hidden");
      }
    };
    const onFocus = () => {
      if (isVisible()) runSync("focus");
    };
    const flushTimer = setInterval(() => {
      if (isVisible() && crdtPushFailedSinceFlush()) flushNotes();
    }, FLUSH_RETRY_MS);
    window.addEventListener("online", onOnline);
    window.addEventListener("offline", onOffline);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pageshow", onVisibility);
    window.addEventListener("pagehide", onVisibility);
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(flushTimer);
      window.removeEventListener("online", onOnline);
      window.removeEventListener("offline", onOffline);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pageshow", onVisibility);
      window.removeEventListener("pagehide", onVisibility);
      window.removeEventListener("focus", onFocus);
    };
  }, []);

  return { isOnline };
}
