import { afterEach, describe, expect, it, vi } from "vitest";
import { openTestPage, type TestPage } from "../testing/testPage";

type LocalStoreModule = typeof import("../store/localStore");
type NoteWritesModule = typeof import("./noteWrites");
type NoteOrderModule = typeof import("./noteOrder");

const pages: TestPage[] = [];

afterEach(async () => {
  vi.restoreAllMocks();
  await Promise.all(pages.splice(0).map((page) => page.close()));
});

// A device with one workspace holding a parent note a (first) with child b, and note c.
async function deviceWithNotes() {
  const page = await openTestPage();
  pages.push(page);
  const store = await page.load<LocalStoreModule>("store/localStore");
  const writes = await page.load<NoteWritesModule>("navigation/noteWrites");
  const order = await page.load<NoteOrderModule>("navigation/noteOrder");
  await store.addWorkspace({ id: "w1", name: "空间", createdAt: 1, updatedAt: 1 });
  await store.addChat({ id: "a", workspaceId: "w1", title: "A", sortOrder: 1024, createdAt: 1, updatedAt: 3 });
  await store.addChat({ id: "b", workspaceId: "w1", title: "B", parentId: "a", sortOrder: 1024, createdAt: 1, updatedAt: 2 });
  await store.addChat({ id: "c", workspaceId: "w1", title: "C", sortOrder: 2048, createdAt: 1, updatedAt: 1 });
  const notes = (await writes.loadNotes("w1")) ?? [];
  const rows = (sql: string, ...params: unknown[]) => page.transport.inspect().prepare(sql).all(...params);
  const outbox = (id: string) => rows("SELECT entityType, operation FROM sync_outbox_v2 WHERE entityId = ?", id);
  return { page, writes, order, notes, rows, outbox };
}

describe("note writes over the store", () => {
  it("create a note first at the top, with the welcome block in the chat view and none in the document view", async () => {
    const { page, writes, notes, rows, outbox } = await deviceWithNotes();

    const chat = await writes.createNote("w1", notes, { title: "聊天" });
    expect(chat?.notes.map((note) => note.title)).toEqual(["聊天", "A", "B", "C"]);
    expect(chat?.note).toMatchObject({ sortOrder: 0, messageCount: 1, replyMode: "smart" });
    expect(rows("SELECT role, text FROM block_index WHERE chatId = ?", chat?.note.id)).toEqual([
      { role: "assistant", text: expect.stringContaining("笔记助手") },
    ]);
    expect(outbox(chat?.note.id ?? "")).toEqual([{ entityType: "chat", operation: "upsert" }]);

    page.storage.local.setItem("tarnwick:default-reply-mode", "silent");
    const doc = await writes.createNote("w1", chat?.notes ?? []);
    expect(doc?.note.title).toMatch(/^新笔记 \d\d-\d\d \d\d:\d\d$/);
    expect(rows("SELECT sortOrder, replyMode, messageCount FROM chats WHERE id = ?", doc?.note.id)).toEqual([
      { sortOrder: -1024, replyMode: "silent", messageCount: 1 },
    ]);
    const inDocument = await writes.createNote("w1", notes, { openIn: "document" });
    expect(rows("SELECT COUNT(*) AS n FROM block_index WHERE chatId = ?", inDocument?.note.id)).toEqual([{ n: 0 }]);
    expect(page.storage.local.getItem(`tarnwick:note-view:${inDocument?.note.id}`)).toBe("document");
  });

  it("write a move in one change and patch the list", async () => {
    const { writes, order, notes, rows, outbox } = await deviceWithNotes();

    const moved = await writes.applyNoteOrder(notes, order.dropNoteBefore(notes, "b", null, "c"));
    expect(order.childNotes(moved ?? [], null).map((note) => note.id)).toEqual(["a", "b", "c"]);
    expect(rows("SELECT id, parentId, sortOrder FROM chats ORDER BY id")).toEqual([
      { id: "a", parentId: null, sortOrder: 1024 },
      { id: "b", parentId: null, sortOrder: 1536 },
      { id: "c", parentId: null, sortOrder: 2048 },
    ]);
    expect(outbox("b")).toEqual([{ entityType: "chat", operation: "upsert" }]);
    // Nothing to write answers null and touches nothing.
    expect(await writes.applyNoteOrder(notes, order.dropNoteBefore(notes, "a", null, "c"))).toBeNull();
    expect(await writes.applyNoteOrder(notes, order.moveNoteInto(notes, "a", "b"))).toBeNull();
  });

  it("rename with the trimmed title and ignore a blank one", async () => {
    const { writes, notes, rows } = await deviceWithNotes();
    expect((await writes.renameNote(notes, "c", "  新名字 "))?.find((note) => note.id === "c")?.title).toBe("新名字");
    expect(await writes.renameNote(notes, "c", "   ")).toBeNull();
    expect(rows("SELECT title FROM chats WHERE id = 'c'")).toEqual([{ title: "新名字" }]);
  });

  it("delete a parent only, its children then at the top level", async () => {
    const { writes, order, notes, rows, outbox } = await deviceWithNotes();
    const left = (await writes.deleteNote(notes, "a")) ?? [];
    expect(order.buildNoteTree(left).map((node) => node.note.id)).toEqual(["b", "c"]);
    expect(rows("SELECT id FROM chats WHERE deletedAt IS NOT NULL")).toEqual([{ id: "a" }]);
    expect(outbox("a")).toEqual([{ entityType: "chat", operation: "delete" }]);
    expect((await writes.loadNotes("w1"))?.map((note) => note.id).sort()).toEqual(["b", "c"]);
  });

  it("log a failed write and leave the list as it was", async () => {
    const { page, writes, order, notes } = await deviceWithNotes();
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    page.transport.failWhen((call) => /UPDATE chats/.test(String(call.args.sql ?? "")), "disk I/O error", 10);
    expect(await writes.applyNoteOrder(notes, order.nudgeNote(notes, "c", -1))).toBeNull();
    expect(await writes.renameNote(notes, "c", "x")).toBeNull();
    expect(errors.mock.calls.map((call) => call[0])).toEqual(["保存笔记顺序失败:", "重命名聊天失败:"]);
  });
});
