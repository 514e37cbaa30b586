// The reply mode new notes get on this device.

import { readStored, removeStored, writeStored } from "../../lib/webStorage";
import type { ReplyMode } from "../../store/records";

export const DEFAULT_REPLY_MODE_KEY = "tarnwick:default-reply-mode";

/** "always" or "silent" when stored so; anything else (or refused storage) is "smart". */
export function readDefaultReplyMode(): ReplyMode {
  const stored = readStored(DEFAULT_REPLY_MODE_KEY);
  return stored === "always" || stored === "silent" ? stored : "smart";
}

/** Stores the mode, "smart" as an absent key; storage failures are ignored. */
export function writeDefaultReplyMode(mode: ReplyMode): void {
  if (mode === "smart") removeStored(DEFAULT_REPLY_MODE_KEY);
  else writeStored(DEFAULT_REPLY_MODE_KEY, mode);
}
