// Guarded access to the page's local storage. A web view may refuse it
// (a disabled setting, a full quota): reads then answer null and writes are
// dropped, so no caller fails because of storage it can live without.

function localArea(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored text of `key`, or null when absent or unreadable. */
export function readLocalValue(key: string): string | null {
  try {
    return localArea()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key`; answers false when the storage refused it. */
export function writeLocalValue(key: string, value: string): boolean {
  try {
    const area = localArea();
    if (!area) return false;
    area.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}
