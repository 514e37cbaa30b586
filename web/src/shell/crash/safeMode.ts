// Safe mode: a start that skips reopening the last note. It lives in the
// page's session storage, so it survives reloads and ends with the session.

import { readStored, removeStored, writeStored } from "../../lib/webStorage";
import { consumeUnfinishedBoot, markBootStart, watchPageLeave } from "./bootFlags";

export const SAFE_MODE_KEY = "tarnwick:safe-mode";

export function isSafeMode(): boolean {
  return readStored(SAFE_MODE_KEY, "session") === "1";
}

export function enterSafeMode(): void {
  writeStored(SAFE_MODE_KEY, "1", "session");
}

export function exitSafeMode(): void {
  removeStored(SAFE_MODE_KEY, "session");
}

/**
 * The checks at the page's entry: enter safe mode when the last start never
 * finished, then mark this start as begun. Call once, before rendering.
 */
export function runStartChecks(): void {
  if (consumeUnfinishedBoot()) enterSafeMode();
  markBootStart();
  watchPageLeave();
}
