// Marks of a page start, kept in local storage: a start that never reaches
// its end (a crash, a hang, a reload during start-up) is noticed by the next
// one.

import { readStored, removeStored, writeStored } from "../webStorage";

export const BOOT_IN_PROGRESS_KEY = "tarnwick:boot-in-progress";
export const READY_AT_KEY = "tarnwick:ready-at";

/** Notes that a start of the page has begun. */
export function markBootStart(now: number = Date.now()): void {
  writeStored(BOOT_IN_PROGRESS_KEY, String(now));
}

/** Notes that the start has ended (its first start-up load settled). */
export function markBootFinished(now: number = Date.now()): void {
  removeStored(BOOT_IN_PROGRESS_KEY);
  writeStored(READY_AT_KEY, String(now));
}

/** Whether the previous start never finished; clears the mark. */
export function consumeUnfinishedBoot(): boolean {
  const mark = readStored(BOOT_IN_PROGRESS_KEY);
  removeStored(BOOT_IN_PROGRESS_KEY);
  return mark !== null;
}
