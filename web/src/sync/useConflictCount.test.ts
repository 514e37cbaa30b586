import { afterEach, describe, expect, it } from "vitest";
import { openTestPage, type TestPage } from "../testing/testPage";

type LocalStoreModule = typeof import("../store/localStore");
type ConflictCountModule = typeof import("./useConflictCount");
type DatabaseModule = typeof import("../store/database");

const pages: TestPage[] = [];

afterEach(async () => {
  await Promise.all(pages.splice(0).map((page) => page.close()));
});

// Note n1 with message m1, note n2; conflicts on each, one of them resolved.
async function deviceWithConflicts() {
  const page = await openTestPage();
  pages.push(page);
  const store = await page.load<LocalStoreModule>("store/localStore");
  const counts = await page.load<ConflictCountModule>("sync/useConflictCount");
  await store.addWorkspace({ id: "w1", name: "空间", createdAt: 1, updatedAt: 1 });
  await store.addChat({ id: "n1", workspaceId: "w1", title: "一", createdAt: 1, updatedAt: 1 });
  await store.addChat({ id: "n2", workspaceId: "w1", title: "二", createdAt: 1, updatedAt: 1 });
  await store.addMessage({ id: "m1", chatId: "n1", text: "你好", role: "user", timestamp: 1 });
  const db = await (await page.load<DatabaseModule>("store/database")).getDatabase();
  for (const [id, type, entity, status] of [
    ["c1", "chat", "n1", "open"],
    ["c2", "block", "m1", "open"],
    ["c3", "chat", "n2", "open"],
    ["c4", "chat", "n1", "resolved"],
  ]) {
    await db.runAsync(
      "INSERT INTO local_conflicts_v2 (id, workspaceId, entityType, entityId, field, resolution, status, createdAt) VALUES (?, 'w1', ?, ?, 'title', 'mine', ?, 1)",
      [id, type, entity, status],
    );
  }
  return counts;
}

describe("conflict counts", () => {
  it("count every open conflict, or a note's own and its messages'", async () => {
    const counts = await deviceWithConflicts();
    expect(await counts.countConflicts(counts.openConflictsQuery)).toBe(3);
    expect(await counts.countConflicts(counts.noteConflictsQuery("n1"))).toBe(2);
    expect(await counts.countConflicts(counts.noteConflictsQuery("n2"))).toBe(1);
    expect(await counts.countConflicts(counts.noteConflictsQuery("none"))).toBe(0);
  });
});
