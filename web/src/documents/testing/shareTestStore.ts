// One store over a real SQLite file for all the tests of a file, so that
// tests of note documents need not migrate a fresh database each.

import { afterAll, beforeAll, beforeEach } from "vitest";
import { getDatabase } from "../../store/database";
import { openTestStore, type TestStore } from "../../store/testing/openTestStore";

/**
 * Opens the store before the file's first test and disposes it after the
 * last, emptying `tables` before each test. Call at the top of a test file.
 */
export function shareTestStore(tables: readonly string[]): void {
  let store: TestStore;
  beforeAll(async () => {
    store = await openTestStore();
  });
  afterAll(() => store.transport.dispose());

  beforeEach(async () => {
    const db = await getDatabase();
    for (const table of tables) await db.runAsync(`DELETE FROM ${table}`);
  });
}
