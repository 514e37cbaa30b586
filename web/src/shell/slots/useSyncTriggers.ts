// Replaced when the sync area lands: a stand-in for its connection watcher.
// It reports whether the device is online and triggers no sync at all.

import { useSyncExternalStore } from "react";

function subscribe(onChange: () => void): () => void {
  window.addEventListener("online", onChange);
  window.addEventListener("offline", onChange);
  return () => {
    window.removeEventListener("online", onChange);
    window.removeEventListener("offline", onChange);
  };
}

export function useSyncTriggers(): { isOnline: boolean } {
  const isOnline = useSyncExternalStore(
    subscribe,
    () => navigator.onLine,
    () => true,
  );
  return { isOnline };
}
