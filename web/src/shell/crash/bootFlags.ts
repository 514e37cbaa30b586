// Marks of a page start, kept in local storage: a start that never reaches
// its end (a crash, a hang, a reload during start-up) is noticed by the next
// one.

import { readStored, removeStored, writeStored } from "../../lib/webStorage";

export const BOOT_IN_PROGRESS_KEY = "tarnwick:boot-in-progress";
export const READY_AT_KEY = "tarnwick:ready-at";

/** Notes that a start of the page has begun. */
export function markBootStart(now: number = Date.now()): void {
  writeStored(BOOT_IN_PROGRESS_KEY, String(now));
}

// A start-up load cut off by the page going away (a reload, say) fails as
// the page unloads; that failure must not count as a finished start.
let isPageLeaving = false;

/** Watches for the page going away; called once at the page's entry. */
export function watchPageLeave(): void {
  const leave = () => {
    isPageLeaving = true;
  };
  window.addEventListener("beforeunload", leave);
  window.addEventListener("pagehide", leave);
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) isPageLeaving = false;
  });
}

/**
 * Notes that the start has ended (its first start-up load settled), unless
 * the page is already going away.
 */
export function markBootFinished(now: number = Date.now()): void {
  if (isPageLeaving) return;
  removeStored(BOOT_IN_PROGRESS_KEY);
  writeStored(READY_AT_KEY, String(now));
}

/** Whether the previous start never finished; clears the mark. */
export function consumeUnfinishedBoot(): boolean {
  const mark = readStored(BOOT_IN_PROGRESS_KEY);
  removeStored(BOOT_IN_PROGRESS_KEY);
  return mark !== null;
}
