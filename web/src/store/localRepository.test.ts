import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openTestStore } from "./testing/openTestStore";
import type { SqliteTransport } from "./testing/sqliteTransport";
import { LocalRepository } from "./localRepository";
import type { NewBlock } from "./records";

let transport: SqliteTransport;
let repo: LocalRepository;

beforeEach(async () => {
  const store = await openTestStore();
  transport = store.transport;
  repo = new LocalRepository(store.db);
});

afterEach(() => transport.dispose());

function row(sql: string, ...params: unknown[]): Record<string, unknown> {
  return transport.inspect().prepare(sql).get(...params) as Record<string, unknown>;
}

function sql(text: string): void {
  transport.prepareFile(text);
}

async function note(id: string, workspaceId = "w1", extra: Record<string, unknown> = {}): Promise<void> {
  await repo.addChat({ id, workspaceId, title: id, createdAt: 1, updatedAt: 1, ...extra });
}

function block(id: string, timestamp: number, extra: Partial<NewBlock> = {}): NewBlock {
  return { id, chatId: "c1", text: `text ${id}`, role: "user", timestamp, ...extra };
}

describe("writes over an existing row", () => {
  it.each([
    {
      table: "chats",
      seed: `INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, summary, summaryUpdatedAt, summaryEditedByUser,
          messageCountSinceSummary, serverRev, lastServerSnapshot, dirtyFields, deletedAt)
        VALUES ('x', 'w1', 'old', 1, 1, 'sum', 7, 1, 4, 12, '{"id":"x"}', 'title', 99)`,
      write: () => repo.addChat({ id: "x", workspaceId: "w1", title: "new", createdAt: 1, updatedAt: 2 }),
      // Added again, the note is live: the change is recorded as a create.
      changed: { title: "new", updatedAt: 2, deletedAt: null },
      kept: {
        summary: "sum",
        summaryUpdatedAt: 7,
        summaryEditedByUser: 1,
        messageCountSinceSummary: 4,
        serverRev: 12,
        lastServerSnapshot: '{"id":"x"}',
        dirtyFields: "title",
      },
    },
    {
      table: "block_index",
      seed: `INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, status, serverRev, lastServerSnapshot, deletedAt)
        VALUES ('x', 'c1', 'w1', 'old', 'user', 1, 'deleted', 5, '{}', 50)`,
      write: () => repo.addMessage({ id: "x", chatId: "c1", text: "new", role: "user", timestamp: 2 }),
      changed: { text: "new", timestamp: 2, deletedAt: null, status: "read" },
      kept: { serverRev: 5, lastServerSnapshot: "{}", workspaceId: "w1" },
    },
    {
      table: "block_index",
      seed: `INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, status, serverRev, lastServerSnapshot, deletedAt)
        VALUES ('x', 'c1', 'w1', 'old', 'user', 1, 'deleted', 5, '{}', 50)`,
      write: () => repo.addMessagesBatch([{ id: "x", chatId: "c1", text: "new", role: "user", timestamp: 2 }]),
      changed: { text: "new", timestamp: 2 },
      kept: { serverRev: 5, lastServerSnapshot: "{}", deletedAt: 50, status: "deleted", workspaceId: "w1" },
    },
    {
      table: "audio_records",
      seed: `INSERT INTO audio_records (id, uri, duration, createdAt, serverRev, lastServerSnapshot, serverUpdatedAt, workspaceId)
        VALUES ('x', 'audio/x.webm', 1.5, 1, 3, '{}', 40, 'w1')`,
      write: () => repo.addAudioRecord({ id: "x", uri: "audio/x.webm", duration: 2.5, createdAt: 1, workspaceId: "w1" }),
      changed: { duration: 2.5 },
      kept: { serverRev: 3, lastServerSnapshot: "{}", serverUpdatedAt: 40 },
    },
  ])("$table keeps its server revision and summaries", async ({ table, seed, write, changed, kept }) => {
    sql(seed);
    await write();
    expect(row(`SELECT * FROM ${table} WHERE id = 'x'`)).toMatchObject({ ...changed, ...kept });
  });

  it("changes only the name and update time of an existing workspace", async () => {
    sql(`INSERT INTO workspaces (id, name, createdAt, updatedAt, kind, role, serverRev) VALUES ('w1', 'old', 1, 1, 'shared', 'editor', 9)`);
    await repo.addWorkspace({ id: "w1", name: "new", createdAt: 500, updatedAt: 600 });
    expect(row("SELECT name, createdAt, updatedAt, kind, role, serverRev FROM workspaces")).toEqual({
      name: "new",
      createdAt: 1,
      updatedAt: 600,
      kind: "shared",
      role: "editor",
      serverRev: 9,
    });
  });

  it("gives a new clip without a workspace the empty workspace and no transcript state", async () => {
    await repo.addAudioRecord({ id: "a", uri: "", duration: 1, createdAt: 1 });
    expect(row("SELECT workspaceId, transcriptStatus FROM audio_records")).toEqual({ workspaceId: "", transcriptStatus: "none" });
  });
});

describe("blocks", () => {
  beforeEach(async () => {
    sql("INSERT INTO workspaces (id, name, createdAt, updatedAt) VALUES ('w1', 'W', 1, 1)");
    await note("c1");
  });

  it("answers the newest page oldest first", async () => {
    for (const t of [1, 2, 3]) await repo.addMessage(block(`b${t}`, t));
    expect((await repo.getMessages("c1", 2)).map((b) => b.timestamp)).toEqual([2, 3]);
    expect((await repo.getMessages("c1", 2, 2)).map((b) => b.timestamp)).toEqual([1]);
  });

  it("keeps the note's last message and counters with each added block", async () => {
    await repo.addMessage(block("b1", 10));
    await repo.addMessage(block("b2", 20, { text: "latest" }));
    expect(row("SELECT lastMessageText, lastMessageTimestamp, updatedAt, messageCount, messageCountSinceSummary FROM chats")).toEqual({
      lastMessageText: "latest",
      lastMessageTimestamp: 20,
      updatedAt: 20,
      messageCount: 2,
      messageCountSinceSummary: 2,
    });
    expect(row("SELECT workspaceId, status FROM block_index WHERE id = 'b1'")).toEqual({ workspaceId: "w1", status: "read" });
  });

  it("writes a batch in one transaction, all or nothing", async () => {
    await repo.addMessagesBatch([block("b1", 10), block("b2", 5, { text: "last given" })]);
    expect(row("SELECT lastMessageText, messageCount, messageCountSinceSummary FROM chats")).toEqual({
      lastMessageText: "last given",
      messageCount: 2,
      messageCountSinceSummary: 2,
    });
    const broken = block("b4", 40, { role: "robot" as never });
    await expect(repo.addMessagesBatch([block("b3", 30), broken])).rejects.toMatch(/CHECK constraint failed/);
    expect(row("SELECT count(*) AS n FROM block_index")).toEqual({ n: 2 });
    expect(row("SELECT messageCountSinceSummary AS n FROM chats")).toEqual({ n: 2 });
  });

  it.each([
    { name: "the only block", blocks: [1], remove: "b1", count: 0, lastText: null, lastAt: null },
    { name: "the newest of two", blocks: [1, 2], remove: "b2", count: 1, lastText: "text b1", lastAt: 1 },
    { name: "an unknown id", blocks: [1], remove: "nope", count: 1, lastText: "text b1", lastAt: 1 },
  ])("deleting $name recounts the note and leaves its update time", async ({ blocks, remove, count, lastText, lastAt }) => {
    for (const t of blocks) await repo.addMessage(block(`b${t}`, t));
    sql("UPDATE chats SET updatedAt = 777");
    await repo.deleteMessage(remove);
    expect(row("SELECT messageCount, lastMessageText, lastMessageTimestamp, updatedAt FROM chats")).toEqual({
      messageCount: count,
      lastMessageText: lastText,
      lastMessageTimestamp: lastAt,
      updatedAt: 777,
    });
    if (remove !== "nope") {
      expect(await repo.getMessageById(remove)).toMatchObject({ status: "deleted", deletedAt: expect.any(Number) });
      expect(await repo.getMessages("c1")).toHaveLength(count);
    }
  });

  it.each([
    { stored: '[{"type":"text","text":"hi"}]', segments: [{ type: "text", text: "hi" }] },
    { stored: '{"type":"text"}', segments: undefined },
    { stored: "[not json", segments: undefined },
    { stored: null, segments: undefined },
  ])("reads segments $stored as $segments", async ({ stored, segments }) => {
    await repo.addMessage(block("b1", 1));
    transport.prepareFile(`UPDATE block_index SET segments = ${stored === null ? "NULL" : `'${stored}'`}`);
    const read = await repo.getMessageById("b1");
    expect(read?.segments).toEqual(segments);
    expect(read && "segments" in read).toBe(segments !== undefined);
  });

  it("stores an empty segment list as NULL and edits text, segments and status", async () => {
    await repo.addMessage(block("b1", 1, { segments: [] }));
    expect(row("SELECT segments FROM block_index")).toEqual({ segments: null });
    await repo.updateMessageText("b1", "edited", 55);
    await repo.updateMessageSegments("b1", [{ type: "image", sha256: "ab" }]);
    await repo.updateMessageStatus("b1", "unread");
    expect(row("SELECT text, editedAt, status, segments FROM block_index")).toEqual({
      text: "edited",
      editedAt: 55,
      status: "unread",
      segments: '[{"type":"image","sha256":"ab"}]',
    });
    expect(await repo.listPendingImageMessages(1)).toEqual(["b1"]);
    expect((await repo.getMessagesByStatus("c1", "unread")).map((b) => b.id)).toEqual(["b1"]);
  });
});

describe("notes and workspaces", () => {
  beforeEach(() => {
    sql(`INSERT INTO workspaces (id, name, createdAt, updatedAt) VALUES ('w1', 'A', 1, 10);
      INSERT INTO workspaces (id, name, createdAt, updatedAt, deletedAt) VALUES ('gone', 'B', 1, 20, 20);`);
  });

  it("finds the most recent live note of a live workspace", async () => {
    await note("old", "w1", { updatedAt: 5 });
    await note("newer", "w1", { updatedAt: 8 });
    await note("orphaned", "gone", { updatedAt: 50 });
    expect((await repo.getRecentChat())?.id).toBe("newer");
    await repo.deleteChat("newer");
    expect((await repo.getRecentChat("w1"))?.id).toBe("old");
    expect(await repo.getRecentChat("gone")).toBeNull();
    expect((await repo.getWorkspaces()).map((w) => w.id)).toEqual(["w1"]);
  });

  it("patches exactly the columns given, null included, and nothing for an empty patch", async () => {
    await note("c1", "w1", { description: "d", parentId: "p" });
    await repo.updateChat("c1", { title: "T", parentId: null, summaryEditedByUser: true, description: undefined });
    expect(row("SELECT title, parentId, summaryEditedByUser, description FROM chats")).toEqual({
      title: "T",
      parentId: null,
      summaryEditedByUser: 1,
      description: "d",
    });
    const before = transport.statements().length;
    await repo.updateChat("c1", {});
    await repo.updateWorkspace("w1", {});
    expect(transport.statements()).toHaveLength(before);
  });

  it("orders notes and moves only those given a parent", async () => {
    await note("a", "w1", { parentId: "p" });
    await note("b", "w1", { parentId: "p" });
    await repo.applyChatOrder([
      { id: "a", sortOrder: 2 },
      { id: "b", sortOrder: 1, parentId: null },
    ]);
    expect(transport.inspect().prepare("SELECT id, sortOrder, parentId FROM chats ORDER BY id").all()).toEqual([
      { id: "a", sortOrder: 2, parentId: "p" },
      { id: "b", sortOrder: 1, parentId: null },
    ]);
  });

  it("orders hundreds of notes at once, each as given", async () => {
    const ids = Array.from({ length: 450 }, (_, index) => `n${String(index).padStart(3, "0")}`);
    for (const id of ids) await note(id, "w1", { parentId: "p", sortOrder: 5 });
    // Every third note moves to the top level; the rest keep their parent.
    await repo.applyChatOrder(ids.map((id, index) => (index % 3 === 0 ? { id, sortOrder: (index + 1) * 1024, parentId: null } : { id, sortOrder: (index + 1) * 1024 })));
    const rows = transport.inspect().prepare("SELECT id, sortOrder, parentId FROM chats ORDER BY id").all();
    expect(rows).toEqual(ids.map((id, index) => ({ id, sortOrder: (index + 1) * 1024, parentId: index % 3 === 0 ? null : "p" })));
  });

  it("counts live blocks of live notes in live workspaces", async () => {
    await note("c1", "w1");
    await note("c2", "gone");
    await repo.addMessage({ id: "b1", chatId: "c1", text: "x", role: "user", timestamp: 1 });
    await repo.addMessage({ id: "b2", chatId: "c2", text: "x", role: "user", timestamp: 1 });
    expect(await repo.getMessageCount()).toBe(1);
    expect(await repo.getMessageCount("c2")).toBe(1);
  });

  it.each([
    { kind: "chat", value: "7", rev: 7 },
    { kind: "chat", value: "NULL", rev: 0 },
    { kind: "chat", value: "-3", rev: 0 },
    { kind: "chat", value: "'abc'", rev: 0 },
    { kind: "message", value: "7", rev: 0 },
  ])("reads the server revision $value of a $kind as $rev", async ({ kind, value, rev }) => {
    await note("c1");
    sql(`UPDATE chats SET serverRev = ${value}`);
    expect(await repo.getServerRev(kind, "c1")).toBe(rev);
    expect(await repo.getServerRev("chat", "missing")).toBe(0);
  });
});

describe("voice clips", () => {
  it("lists clips waiting for upload, oldest first, and deletes a clip for good", async () => {
    await repo.addAudioRecord({ id: "new", uri: "audio/new.webm", duration: 1, createdAt: 2 });
    await repo.addAudioRecord({ id: "old", uri: "audio/old.webm", duration: 1, createdAt: 1, blobSha256: "" });
    await repo.addAudioRecord({ id: "done", uri: "audio/done.webm", duration: 1, createdAt: 0, blobSha256: "f".repeat(64) });
    await repo.addAudioRecord({ id: "remote", uri: "", duration: 1, createdAt: 0 });
    expect((await repo.listPendingAudioUploads(10)).map((r) => r.id)).toEqual(["old", "new"]);
    await repo.updateAudioRecord("new", { blobSha256: "a".repeat(64), sizeBytes: 10 });
    expect((await repo.listPendingAudioUploads(10)).map((r) => r.id)).toEqual(["old"]);
    await repo.deleteAudioRecord("old");
    expect(await repo.getAudioRecord("old")).toBeNull();
  });
});
