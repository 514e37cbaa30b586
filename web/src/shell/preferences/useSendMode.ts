import { useSyncExternalStore } from "react";
import { readSendMode, SEND_MODE_CHANGE_EVENT, SEND_MODE_KEY, type SendMode } from "./sendMode";

function subscribe(onChange: () => void): () => void {
  const handleStorage = (event: StorageEvent) => {
    if (event.key === null || event.key === SEND_MODE_KEY) onChange();
  };
  window.addEventListener(SEND_MODE_CHANGE_EVENT, onChange);
  window.addEventListener("storage", handleStorage);
  return () => {
    window.removeEventListener(SEND_MODE_CHANGE_EVENT, onChange);
    window.removeEventListener("storage", handleStorage);
  };
}

/** The current send mode, read again on every change in this page or another. */
export function useSendMode(): SendMode {
  return useSyncExternalStore(subscribe, readSendMode, () => "mod-enter" as const);
}
