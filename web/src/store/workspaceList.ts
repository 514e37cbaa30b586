// The page's one list of live workspaces (newest `updatedAt` first), kept by
// the store: every workspace write reloads it — the store's own writes here,
// the sync engine's pulls and bootstraps by calling `reloadWorkspaceList` —
// and views read it with `useSyncExternalStore(subscribeWorkspaceList,
// workspaceList)`, as notes have their event bus. Main thread only.

import type { WorkspaceRecord } from "./records";

type Listener = () => void;

let list: readonly WorkspaceRecord[] = [];
const listeners = new Set<Listener>();
// Reloads may overlap; only the last one started may set the list, so an
// older read never replaces a newer one.
let latestReload = 0;

/** The list as last read; the same array until it changes. Empty before the first read. */
export function workspaceList(): readonly WorkspaceRecord[] {
  return list;
}

/** Calls `listener` after each change of the list; answers the function that ends it. */
export function subscribeWorkspaceList(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Reads the live workspaces with `read` (the repository's query) and makes
 * them the list, telling the listeners. Answers the list read. Rejects with
 * the storage error, leaving the list as it was.
 */
export async function reloadWorkspaceList(read: () => Promise<WorkspaceRecord[]>): Promise<readonly WorkspaceRecord[]> {
  const reload = ++latestReload;
  const next = await read();
  if (reload !== latestReload) return next;
  list = next;
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.error("[workspaces] 订阅者执行失败:", error);
    }
  }
  return next;
}
