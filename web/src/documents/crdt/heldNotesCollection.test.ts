// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it } from "vitest";
import { openTestStore, type TestStore } from "../../store/testing/openTestStore";
import { collectTombstones, registerHeldNotes, TOMBSTONE_AGE_MS } from "../../store/tombstones";
import { addDeletedWithEdits, listDeletedWithEdits, removeDeletedWithEdits } from "./deletedWithEdits";

// A note deleted on the server while it held unsent edits waits for the
// user in the conflict centre; the daily collection must not take it.

let store: TestStore;

beforeEach(async () => {
  localStorage.clear();
  store = await openTestStore();
  // As the start-up wiring fills it.
  registerHeldNotes(() => listDeletedWithEdits().map((entry) => entry.chatId));
});
afterEach(() => store.transport.dispose());

const ids = (sql: string) => (store.transport.inspect().prepare(sql).all() as Array<{ id: string }>).map((row) => row.id);

it("keeps a note deleted with unsent edits, its journal and its entry, until the user settles it", async () => {
  const old = Date.now() - TOMBSTONE_AGE_MS - 1000;
  await store.db.execAsync(`
    INSERT INTO workspaces (id, name, createdAt, updatedAt) VALUES ('w1', 'W', 1, 1);
    INSERT INTO workspaces (id, name, createdAt, updatedAt, deletedAt) VALUES ('w2', 'gone', 1, 1, ${old});
    INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, deletedAt) VALUES
      ('held', 'w1', 'h', 1, 1, ${old}), ('gone', 'w1', 'g', 1, 1, ${old}), ('held-in-w2', 'w2', 'h2', 1, 1, ${old});
    INSERT INTO block_index (id, chatId, text, role, timestamp, deletedAt) VALUES ('b-held', 'held', 'x', 'user', 1, ${old});
    INSERT INTO crdt_updates (id, chatId, payload, createdAt) VALUES ('u-held', 'held', x'00', 1), ('u-gone', 'gone', x'00', 1);`);
  addDeletedWithEdits("held");
  addDeletedWithEdits("held-in-w2");

  expect(await collectTombstones()).toEqual({ workspaces: 0, chats: 1, messages: 0 });
  expect(ids("SELECT id FROM chats ORDER BY id")).toEqual(["held", "held-in-w2"]);
  expect(ids("SELECT id FROM workspaces ORDER BY id")).toEqual(["w1", "w2"]);
  expect(ids("SELECT id FROM crdt_updates")).toEqual(["u-held"]);
  expect(ids("SELECT id FROM block_index")).toEqual(["b-held"]);
  expect(listDeletedWithEdits().map((entry) => entry.chatId)).toEqual(["held", "held-in-w2"]);

  // Discarded in the conflict centre, the notes go at the next collection.
  removeDeletedWithEdits("held");
  removeDeletedWithEdits("held-in-w2");
  localStorage.removeItem("tarnwick:local-gc:last-run");
  expect(await collectTombstones()).toEqual({ workspaces: 1, chats: 2, messages: 0 });
  expect(ids("SELECT id FROM chats")).toEqual([]);
});
