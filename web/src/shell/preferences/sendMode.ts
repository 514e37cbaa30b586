// The composer's send key, a device preference. Other parts of the page hear
// of a change through a window event; other pages through the storage event.

import { readStored, removeStored, writeStored } from "../../lib/webStorage";

export type SendMode = "enter" | "mod-enter";

export const SEND_MODE_KEY = "tarnwick:send-mode";
export const SEND_MODE_CHANGE_EVENT = "tarnwick:send-mode-change";

/** "enter" when stored so; anything else (or nothing) is the default "mod-enter". */
export function readSendMode(): SendMode {
  return readStored(SEND_MODE_KEY) === "enter" ? "enter" : "mod-enter";
}

/** Stores the mode (the default as an absent key) and announces the change. */
export function writeSendMode(mode: SendMode): void {
  if (mode === "enter") writeStored(SEND_MODE_KEY, "enter");
  else removeStored(SEND_MODE_KEY);
  window.dispatchEvent(new CustomEvent<SendMode>(SEND_MODE_CHANGE_EVENT, { detail: mode }));
}
