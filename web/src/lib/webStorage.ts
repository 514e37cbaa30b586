// Guarded access to the page's web storage. A web view may refuse storage
// (private mode, quota, a disabled setting); callers then read "absent" and
// their writes are dropped, so no caller fails because of storage it can live without.
// Tests give a page storage of its own with `setWebStorage`.

export type StorageArea = "local" | "session";

export type StorageAreas = Record<StorageArea, Storage | null>;

// The areas set for this module instance; the window's when none are.
let injected: StorageAreas | null = null;

/**
 * Makes `areas` the storage every later call of this module uses, in place
 * of the window's (a null area reads as refused storage); null goes back to
 * the window's. For tests, which set it before the code under test runs.
 */
export function setWebStorage(areas: StorageAreas | null): void {
  injected = areas;
}

function area(kind: StorageArea): Storage | null {
  if (injected) return injected[kind];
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
