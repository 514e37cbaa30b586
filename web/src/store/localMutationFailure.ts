// Failures to record a local change for sync. The local write stands; the
// failure is kept here for the sync status to show as its error.

export interface LocalMutationFailure {
  error: unknown;
  at: number;
}

type Listener = (failure: LocalMutationFailure) => void;

let latest: LocalMutationFailure | null = null;
const listeners = new Set<Listener>();

/** Keeps `error` as the latest recording failure and tells the listeners. */
export function reportLocalMutationFailure(error: unknown): void {
  const failure = { error, at: Date.now() };
  latest = failure;
  for (const listener of [...listeners]) {
    try {
      listener(failure);
    } catch (listenerError) {
      console.error("[sync] 本地变更失败的订阅者出错:", listenerError);
    }
  }
}

export function latestLocalMutationFailure(): LocalMutationFailure | null {
  return latest;
}

/** Adds a listener; answers the function that removes it. */
export function subscribeLocalMutationFailures(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
