// Guarded access to the page's web storage. A web view may refuse storage
// (private mode, quota, a disabled setting); callers then read "absent" and
// their writes are dropped, so no caller fails because of storage it can live without.

export type StorageArea = "local" | "session";

function area(kind: StorageArea): Storage | null {
  try {
    if (typeof window === "undefined") return null;
    return kind === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

/** Whether the storage area can be reached at all. */
export function hasStorage(kind: StorageArea = "local"): boolean {
  return area(kind) !== null;
}

/** Reads a key; null when absent or when the storage cannot be read. */
export function readStored(key: string, kind: StorageArea = "local"): string | null {
  try {
    return area(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a key; a refused write is dropped silently. */
export function writeStored(key: string, value: string, kind: StorageArea = "local"): void {
  try {
    area(kind)?.setItem(key, value);
  } catch {
    // dropped: storage full or refused
  }
}

/** Removes a key; a refused removal is dropped silently. */
export function removeStored(key: string, kind: StorageArea = "local"): void {
  try {
    area(kind)?.removeItem(key);
  } catch {
    // dropped
  }
}
