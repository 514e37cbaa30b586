// The page's one delayed push: callers ask for a sync run soon, and bursts
// of asks end in one run.

type SyncRun = () => Promise<unknown> | unknown;

const PUSH_DELAY_MS = 1000;

let syncRun: SyncRun | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;

/** Sets the sync run a delayed push starts (the start-up wiring registers it once per page). */
export function registerSyncRun(run: SyncRun | null): void {
  syncRun = run;
}

/**
 * Starts a sync run once no further call has come for 1000 ms; every call
 * restarts the wait. Without a registered sync run the push finds nothing to
 * start, as when sync is not set up in this page.
 */
export function schedulePush(): void {
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    const run = syncRun;
    if (!run) return;
    Promise.resolve()
      .then(run)
      .catch((error: unknown) => console.error("[sync] 同步失败:", error));
  }, PUSH_DELAY_MS);
}
