import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openTestStore } from "./testing/openTestStore";
import type { SqliteTransport } from "./testing/sqliteTransport";
import { subscribeChatEvents, emitChatEvent, type ChatEvent } from "./chatEvents";
import {
  addAudioRecord,
  addChat,
  addMessage,
  addWorkspace,
  applyChatOrder,
  deleteAudioRecord,
  deleteChat,
  deleteMessage,
  deleteWorkspace,
  getChat,
  getChats,
  getMessages,
  updateAudioRecord,
  updateChat,
  updateWorkspace,
} from "./localStore";
import { latestLocalMutationFailure } from "./localMutationFailure";

let transport: SqliteTransport;
let events: ChatEvent[];
let unsubscribe: () => void;

beforeEach(async () => {
  ({ transport } = await openTestStore());
  transport.prepareFile(`
    INSERT INTO workspaces (id, name, createdAt, updatedAt, serverRev) VALUES ('w1', 'W', 1, 1, 2);
    INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, serverRev) VALUES ('c1', 'w1', 'a', 1, 1, 4);
    INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt) VALUES ('c2', 'w1', 'b', 1, 1);
    INSERT INTO audio_records (id, uri, duration, createdAt, serverRev) VALUES ('a1', 'audio/a1.webm', 1, 1, 6);`);
  events = [];
  unsubscribe = subscribeChatEvents((event) => events.push(event));
});

afterEach(() => {
  unsubscribe();
  vi.restoreAllMocks();
  transport.dispose();
});

function outbox(): string[] {
  return transport
    .inspect()
    .prepare("SELECT entityType, entityId, operation, baseRev FROM sync_outbox_v2 ORDER BY rowid")
    .all()
    .map((row) => Object.values(row as object).join(" "));
}

function value(sql: string): unknown {
  return Object.values(transport.inspect().prepare(sql).get() as object)[0];
}

describe("recording wrappers", () => {
  it.each([
    { name: "addWorkspace", write: () => addWorkspace({ id: "w2", name: "N", createdAt: 5, updatedAt: 5 }), outbox: ["workspace w2 upsert 0"], events: [] },
    { name: "updateWorkspace", write: () => updateWorkspace("w1", { name: "M" }), outbox: ["workspace w1 upsert 2"], events: [] },
    { name: "deleteWorkspace", write: () => deleteWorkspace("w1"), outbox: ["workspace w1 delete 2"], events: [] },
    {
      name: "addChat",
      write: () => addChat({ id: "c3", workspaceId: "w1", title: "t", createdAt: 5, updatedAt: 5 }),
      outbox: ["chat c3 upsert 0"],
      events: [],
    },
    { name: "updateChat", write: () => updateChat("c1", { title: "x" }), outbox: ["chat c1 upsert 4"], events: ["update c1"] },
    { name: "updateChat with nothing known", write: () => updateChat("c1", {}), outbox: ["chat c1 upsert 4"], events: ["update c1"] },
    { name: "deleteChat", write: () => deleteChat("c1"), outbox: ["chat c1 delete 4"], events: ["delete c1"] },
    {
      name: "applyChatOrder",
      write: () => applyChatOrder([{ id: "c2", sortOrder: 1 }, { id: "c1", sortOrder: 2, parentId: null }]),
      outbox: ["chat c2 upsert 0", "chat c1 upsert 4"],
      events: ["update c2"],
    },
    { name: "applyChatOrder of nothing", write: () => applyChatOrder([]), outbox: [], events: [] },
    {
      name: "addAudioRecord",
      write: () => addAudioRecord({ id: "a2", uri: "audio/a2.webm", duration: 2, createdAt: 5 }),
      outbox: ["audio a2 upsert 0"],
      events: [],
    },
    {
      name: "addAudioRecord with skipSync, then an update",
      write: async () => {
        await addAudioRecord({ id: "a2", uri: "audio/a2.webm", duration: 2, createdAt: 5 }, { skipSync: true });
        await updateAudioRecord("a2", { transcript: "hi" });
      },
      outbox: ["audio a2 upsert 0"],
      events: [],
    },
    { name: "deleteAudioRecord", write: () => deleteAudioRecord("a1"), outbox: ["audio a1 delete 6"], events: [] },
  ])("$name records its change and tells the views", async ({ write, outbox: expected, events: expectedEvents }) => {
    await write();
    expect(outbox()).toEqual(expected);
    expect(events.map((event) => `${event.type} ${event.chatId}`)).toEqual(expectedEvents);
  });

  it("writes the change record in the write's own transaction", async () => {
    await updateChat("c1", { title: "x" });
    const ops = transport.calls.map((call) => (call.cmd === "db_tx" ? String(call.args.op) : String(call.args.sql)));
    const begin = ops.lastIndexOf("begin");
    const record = ops.findIndex((op) => op.startsWith("INSERT INTO sync_outbox_v2"));
    const update = ops.findIndex((op) => op.startsWith("UPDATE chats SET title"));
    expect(begin).toBeLessThan(update);
    expect(update).toBeLessThan(record);
    expect(record).toBeLessThan(ops.lastIndexOf("commit"));
  });

  it("leaves neither the write nor its change record when the transaction cannot commit", async () => {
    transport.failWhen((call) => call.args.op === "commit", "disk I/O error");
    await expect(deleteChat("c1")).rejects.toBe("disk I/O error");
    expect(value("SELECT deletedAt FROM chats WHERE id = 'c1'")).toBeNull();
    expect(outbox()).toEqual([]);
    expect(events).toEqual([]);
  });

  it("keeps the write when only its recording fails, and reports the failure to sync", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    transport.failWhen((call) => String(call.args.sql).startsWith("INSERT INTO sync_outbox_v2"), "database or disk is full");
    await expect(updateChat("c1", { title: "kept" })).resolves.toBeUndefined();
    expect(value("SELECT title FROM chats WHERE id = 'c1'")).toBe("kept");
    expect(outbox()).toEqual([]);
    expect(logged).toHaveBeenCalledWith("[sync] 本地变更登记失败:", "chat", "c1", "database or disk is full");
    expect(latestLocalMutationFailure()?.error).toBe("database or disk is full");
    expect(events).toEqual([{ type: "update", chatId: "c1" }]);
  });

  it("still deletes, recording revision 0, when the revision cannot be read", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    transport.failWhen((call) => String(call.args.sql).startsWith("SELECT serverRev FROM chats"), "no such column: serverRev");
    await deleteChat("c1");
    expect(value("SELECT deletedAt IS NOT NULL FROM chats WHERE id = 'c1'")).toBe(1);
    expect(outbox()).toEqual(["chat c1 delete 4"]);
  });

  it("passes a failed write to the caller and records nothing", async () => {
    await expect(addChat({ id: "c9", workspaceId: null as never, title: "t", createdAt: 1, updatedAt: 1 })).rejects.toMatch(
      /NOT NULL constraint failed: chats.workspaceId/,
    );
    expect(outbox()).toEqual([]);
  });
});

describe("adding again what was deleted", () => {
  it("shows the note and its message again", async () => {
    await addMessage({ id: "m1", chatId: "c1", text: "first", role: "user", timestamp: 2 });
    await deleteMessage("m1");
    await deleteChat("c1");

    await addChat({ id: "c1", workspaceId: "w1", title: "again", createdAt: 1, updatedAt: 3 });
    await addMessage({ id: "m1", chatId: "c1", text: "again", role: "user", timestamp: 4 });

    expect(await getChat("c1")).toMatchObject({ title: "again", deletedAt: null, serverRev: 4, messageCount: 1 });
    expect((await getChats("w1")).map((chat) => chat.id)).toContain("c1");
    expect((await getMessages("c1")).map((block) => [block.id, block.text, block.status])).toEqual([["m1", "again", "read"]]);
  });
});

describe("chat events", () => {
  it("keeps calling listeners after one throws", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failing = subscribeChatEvents(() => {
      throw new Error("listener broke");
    });
    const later = vi.fn();
    const stop = subscribeChatEvents(later);
    emitChatEvent({ type: "update", chatId: "c1" });
    expect(later).toHaveBeenCalledWith({ type: "update", chatId: "c1" });
    expect(events).toHaveLength(1);
    expect(logged).toHaveBeenCalledWith("[chat-events] 订阅者执行失败:", expect.any(Error));
    failing();
    stop();
  });
});
