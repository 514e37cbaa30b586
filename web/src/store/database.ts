// The page's one way to the database: one opening per page load, migrated
// before anyone else gets the handle.

import { setBootStage } from "./bootState";
import type { DatabaseHandle } from "./databaseHandle";
import type { StorageDescription } from "./storageDescription";

export type { DatabaseHandle, SqlParam, SqlRow } from "./databaseHandle";

export type Migrator = (db: DatabaseHandle) => Promise<void>;

let opening: Promise<DatabaseHandle> | null = null;
let description: Promise<StorageDescription> | null = null;
let migrator: Migrator | null = null;

function loadDriver() {
  return import("./drivers/nativeDriver").then((module) => module.NativeDriver);
}

/**
 * The migrated database handle of this page. Every caller gets the same
 * promise: the first call opens the file (`db_open`) and runs the registered
 * migrator; a failure stays the answer until `reopenDatabase`.
 */
export function getDatabase(): Promise<DatabaseHandle> {
  if (opening) return opening;
  const attempt = (async () => {
    const driver = await loadDriver();
    const db = await driver.createDb();
    setBootStage("migrate");
    if (migrator) await migrator(db);
    return db;
  })();
  // The failure is kept for later callers; it is not an unhandled rejection.
  attempt.catch(() => undefined);
  opening = attempt;
  return attempt;
}

/** Forgets the cached opening and description and opens afresh (the storage gate's retry). */
export function reopenDatabase(): Promise<DatabaseHandle> {
  opening = null;
  description = null;
  return getDatabase();
}

/** The database file's description for the settings, asked once per opening (`reopenDatabase` asks again). */
export function describeStorage(): Promise<StorageDescription> {
  if (!description) {
    description = loadDriver().then((driver) => driver.describe());
    description.catch(() => undefined);
  }
  return description;
}

/** Sets the routine run on every newly opened handle before it is handed out. */
export function registerMigrator(routine: Migrator): void {
  migrator = routine;
}

/** Whether the store runs on the desktop program's native database (always, in this edition). */
export function isNativeStorage(): boolean {
  return true;
}
