// The notes panel's view, kept by the sidebar on the device.

import { readStored, writeStored } from "../lib/webStorage";

export type NoteViewMode = "tree" | "list";

export const VIEW_MODE_KEY = "tarnwick:chat-view-mode";

/** The stored mode; otherwise the tree on wide windows and the list on narrow ones. */
export function readViewMode(isWide: boolean): NoteViewMode {
  const stored = readStored(VIEW_MODE_KEY);
  if (stored === "tree" || stored === "list") return stored;
  return isWide ? "tree" : "list";
}

export function writeViewMode(mode: NoteViewMode): void {
  writeStored(VIEW_MODE_KEY, mode);
}
