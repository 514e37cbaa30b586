import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openTestStore, type TestStore } from "../../store/testing/openTestStore";
import { escapeLikePattern, searchLocalBlocks } from "./localBlockSearch";

describe("escapeLikePattern", () => {
  it.each([
    ["plain", "plain"],
    ["100%", "100\\%"],
    ["snake_case", "snake\\_case"],
    ["C:\\temp", "C:\\\\temp"],
    ["\\%_", "\\\\\\%\\_"],
    ["会议纪要", "会议纪要"],
    ["", ""],
  ])("%j → %j", (text, escaped) => {
    expect(escapeLikePattern(text)).toBe(escaped);
  });
});

describe("searchLocalBlocks over the store", () => {
  let store: TestStore;

  // Two live workspaces (w1, w2) and a deleted one (w-gone); notes n1, n2 in
  // w1, n3 in w2, a deleted note in w1 and a live note in w-gone.
  const blocks: [id: string, chatId: string, workspaceId: string, text: string, timestamp: number, updatedAt: number | null][] = [
    ["b-meet", "n1", "w1", "周三的会议纪要：确定发布日期", 1_000, 9_000],
    ["b-one", "n1", "w1", "好", 1_100, null],
    ["b-mixed", "n2", "w1", "Review 会议 agenda with the Design team", 1_200, 8_000],
    ["b-percent", "n2", "w1", "完成度 100% 了", 1_300, 7_000],
    ["b-under", "n2", "w1", "rename snake_case keys", 1_400, 6_000],
    ["b-slash", "n3", "w2", "路径 C:\\temp\\会议 里", 1_500, 5_000],
    ["b-quote", "n3", "w2", `他说 "会议" 和 '纪要'`, 1_600, 4_000],
    ["b-caps", "n3", "w2", "ÄRGER DESIGN Über", 1_700, 3_000],
    ["b-deleted-block", "n1", "w1", "会议 已删除的消息", 1_800, 9_500],
    ["b-deleted-note", "n-deleted", "w1", "会议 在已删除的笔记里", 1_900, 9_600],
    ["b-gone-space", "n-gone", "w-gone", "会议 在已删除的空间里", 2_000, 9_700],
  ];

  beforeAll(async () => {
    store = await openTestStore();
    const { db } = store;
    for (const [id, deletedAt] of [["w1", null], ["w2", null], ["w-gone", 5]] as const) {
      await db.runAsync("INSERT INTO workspaces (id, name, createdAt, updatedAt, deletedAt) VALUES (?, ?, 1, 1, ?)", [id, id, deletedAt]);
    }
    for (const [id, workspaceId, deletedAt] of [["n1", "w1", null], ["n2", "w1", null], ["n3", "w2", null], ["n-deleted", "w1", 5], ["n-gone", "w-gone", null]] as const) {
      await db.runAsync("INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, deletedAt) VALUES (?, ?, ?, 1, 1, ?)", [id, workspaceId, id, deletedAt]);
    }
    for (const [id, chatId, workspaceId, text, timestamp, updatedAt] of blocks) {
      await db.runAsync(
        "INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, updatedAt, deletedAt) VALUES (?, ?, ?, ?, 'user', ?, ?, ?)",
        [id, chatId, workspaceId, text, timestamp, updatedAt, id === "b-deleted-block" ? 5 : null],
      );
    }
  });
  afterAll(() => store.transport.dispose());

  const ids = async (query: string, limit?: number, workspaceId?: string) => (await searchLocalBlocks(query, limit, workspaceId)).map((hit) => hit.blockId);

  it.each([
    ["好", ["b-one"]],
    ["会议", ["b-meet", "b-mixed", "b-slash", "b-quote"]],
    ["会议纪要：确定", ["b-meet"]],
    ["Review 会议 agenda", ["b-mixed"]],
    ["  会议纪要  ", ["b-meet"]],
    ["design", ["b-mixed", "b-caps"]],
    ["DESIGN TEAM", ["b-mixed"]],
    ["ärger", []],
    ["über", []],
    ["Über", ["b-caps"]],
    ["%", ["b-percent"]],
    ["0%", ["b-percent"]],
    ["_", ["b-under"]],
    ["e_c", ["b-under"]],
    ["\\", ["b-slash"]],
    ["\\temp\\", ["b-slash"]],
    ['"', ["b-quote"]],
    ["'纪要'", ["b-quote"]],
    ["找不到的词", []],
  ])("%j finds %j, newest first", async (query, expected) => {
    expect(await ids(query)).toEqual(expected);
  });

  it("answers an empty list for a blank query without asking the store", async () => {
    const before = store.transport.calls.length;
    expect(await searchLocalBlocks("   ")).toEqual([]);
    expect(store.transport.calls.length).toBe(before);
  });

  it("keeps to the given workspace", async () => {
    expect(await ids("会议", 20, "w2")).toEqual(["b-slash", "b-quote"]);
    expect(await ids("会议", 20, "w-none")).toEqual([]);
  });

  it("answers at most limit hits, the newest", async () => {
    expect(await ids("会议", 2)).toEqual(["b-meet", "b-mixed"]);
  });

  it("reads each row into a hit, falling back to the block's time", async () => {
    expect(await searchLocalBlocks("好")).toEqual([{ blockId: "b-one", chatId: "n1", workspaceId: "w1", text: "好", updatedAt: 1_100, source: "local" }]);
    await store.db.runAsync("INSERT INTO block_index (id, chatId, text, role, timestamp) VALUES ('b-nowhere', 'n1', '没有空间的块', 'user', 1)");
    expect(await searchLocalBlocks("没有空间")).toEqual([{ blockId: "b-nowhere", chatId: "n1", text: "没有空间的块", updatedAt: 1, source: "local" }]);
  });
});
