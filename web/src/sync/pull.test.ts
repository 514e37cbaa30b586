import { describe, expect, it, vi } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { outboxOf, serverEntity, type EngineDevice } from "./testing/engineDevice";
import { setupSyncTestServer } from "./testing/syncTestServer";
import { seedWorkspace } from "../../test-fixtures/sync-server/seedWorkspace";

const sync = setupSyncTestServer();
let userCount = 0;

const device = (user: string) => sync.device(user);

/** Two devices of one new account sharing one synced workspace with one note. */
async function twoDevices() {
  const user = `pull_${++userCount}`;
  const phone = await device(user);
  const laptop = await device(user);
  const workspaceId = `ws-${user}`;
  const noteId = `note-${user}`;
  await phone.store.addWorkspace({ id: workspaceId, name: "空间", createdAt: 1000, updatedAt: 1000 });
  await phone.store.addChat({ id: noteId, workspaceId, title: "原题", description: "原述", sortOrder: 10, createdAt: 1000, updatedAt: 1000 } as never);
  await phone.engine.sync();
  await laptop.engine.sync();
  return { phone, laptop, workspaceId, noteId };
}

const SHARED_FIELDS = ["title", "description", "sortOrder", "parentId", "summary", "summaryUpdatedAt", "replyMode", "deletedAt", "updatedAt"];

async function noteOf(device: EngineDevice, id: string) {
  const [row] = await device.sql<Record<string, unknown>>(`SELECT ${SHARED_FIELDS.join(", ")} FROM chats WHERE id = ?`, [id]);
  return row;
}

const cursorOf = async (target: EngineDevice) => Number((await target.sql<{ value: string }>("SELECT value FROM sync_state WHERE key = 'cursor'"))[0]?.value ?? 0);

const conflictsOf = (device: EngineDevice) => device.sql<{ field: string; resolution: string }>("SELECT field, resolution FROM local_conflicts_v2 ORDER BY field");

const userIdOf = async (name: string) => {
  const { users } = (await sync.server.control("GET", "/users")) as { users: { id: string; username: string }[] };
  return users.find((user) => user.username === name)!.id;
};

const noAccessAt = async (target: EngineDevice, workspaceId: string) =>
  (await target.sql<{ noAccessAt: number | null }>("SELECT noAccessAt FROM workspaces WHERE id = ?", [workspaceId]))[0].noAccessAt;

type Patch = Record<string, unknown>;

describe("two devices of one account converge", () => {
  it.each<[string, Patch | "delete", Patch | "delete", Patch, string[]]>([
    ["normal field on both: the first to reach the server wins, a conflict is kept", { title: "手机" }, { title: "电脑" }, { title: "手机" }, ["title"]],
    ["different normal fields: both kept", { description: "手机述" }, { title: "电脑题" }, { description: "手机述", title: "电脑题" }, []],
    ["sort order on both: the smaller", { sortOrder: 30 }, { sortOrder: 20 }, { sortOrder: 20 }, []],
    ["a clock on both: the larger", { summaryUpdatedAt: 9000 }, { summaryUpdatedAt: 5000 }, { summaryUpdatedAt: 9000 }, []],
    ["structural on both: as a normal field", { parentId: "p-1" }, { parentId: "p-2" }, { parentId: "p-1" }, ["parentId"]],
    ["delete against an edit of another field", "delete", { title: "电脑改" }, { title: "电脑改", deletedAt: expect.any(Number) }, []],
    ["an edit against a delete", { title: "手机改" }, "delete", { title: "手机改", deletedAt: expect.any(Number) }, []],
  ])("%s", async (_name, onPhone, onLaptop, expected, conflictFields) => {
    const { phone, laptop, noteId } = await twoDevices();
    const apply = (target: EngineDevice, change: Patch | "delete") =>
      change === "delete" ? target.store.deleteChat(noteId) : target.store.updateChat(noteId, change as never);
    await apply(phone, onPhone);
    await apply(laptop, onLaptop);
    await phone.engine.sync();
    await laptop.engine.sync();
    await phone.engine.sync();

    const onServer = (await serverEntity(sync.server, "chat", noteId))!.record;
    const phoneNote = await noteOf(phone, noteId);
    const laptopNote = await noteOf(laptop, noteId);
    expect(phoneNote).toMatchObject(expected);
    expect(laptopNote).toEqual(phoneNote);
    for (const field of SHARED_FIELDS) expect(onServer[field] ?? null).toEqual(phoneNote[field]);
    expect(await outboxOf(phone)).toEqual([]);
    expect(await outboxOf(laptop)).toEqual([]);
    expect((await conflictsOf(laptop)).map((conflict) => conflict.field)).toEqual(conflictFields);
  });

  it("a server change merges into a note with an unsent change, also when that change is quarantined", async () => {
    const { phone, laptop, noteId } = await twoDevices();
    await phone.store.updateChat(noteId, { description: "手机述" } as never);
    await phone.engine.sync();
    await laptop.store.updateChat(noteId, { title: "电脑题" } as never);
    await laptop.run("UPDATE sync_outbox_v2 SET quarantined = 1");
    await laptop.engine.pull();
    expect(await noteOf(laptop, noteId)).toMatchObject({ title: "电脑题", description: "手机述" });
    expect(await outboxOf(laptop)).toMatchObject([{ quarantined: 1 }]);
  });
});

describe("pull", () => {
  const event = (workspaceId: string, entityType: string, entityId: string, rev: number, entity: Patch) => ({
    kind: "entity",
    workspaceId,
    entityType,
    entityId,
    rev,
    entity: { id: entityId, ...entity },
  });
  const page = (events: unknown[], nextCursor: number, hasMore = false) => ({
    kind: "raw",
    method: "GET",
    path: "/v3/sync/pull",
    status: 200,
    contentType: "application/json",
    body: JSON.stringify({ events, nextCursor, hasMore }),
  });

  it("keeps what it cannot write, skips stale revisions, and moves the cursor past the page", async () => {
    const { laptop, workspaceId, noteId } = await twoDevices();
    const before = await cursorOf(laptop);
    const warn = vi.spyOn(console, "warn");
    await sync.server.control(
      "POST",
      "/faults",
      page(
        [
          event(workspaceId, "chat", noteId, 1, { workspaceId, title: "旧的", createdAt: 1, updatedAt: 1 }),
          event(workspaceId, "sticker", "s-1", 3, { shape: "星" }),
          event(workspaceId, "chat", "broken", 4, { workspaceId, title: { wrong: true }, createdAt: 1, updatedAt: 1 }),
          event(workspaceId, "chat", "fresh", 5, { workspaceId, title: "新来的", createdAt: 1, updatedAt: 1 }),
          "garbage",
        ],
        before + 5,
      ),
    );
    await laptop.engine.pull();
    expect(await noteOf(laptop, noteId)).toMatchObject({ title: "原题" });
    expect(await laptop.sql("SELECT entityType, entityId, rev FROM unknown_entities ORDER BY entityId")).toEqual([
      { entityType: "chat", entityId: "broken", rev: 4 },
      { entityType: "sticker", entityId: "s-1", rev: 3 },
    ]);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("broken"));
    expect(await noteOf(laptop, "fresh")).toMatchObject({ title: "新来的" });
    expect(await cursorOf(laptop)).toBe(before + 5);
  });

  it("applies a page that meets one entity several times as event after event", async () => {
    const { laptop, workspaceId, noteId } = await twoDevices();
    const before = await cursorOf(laptop);
    await laptop.store.updateChat(noteId, { title: "电脑题" } as never);
    // Blocks this device holds of a note the page brings: its counters come from them.
    await laptop.run(
      "INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp) VALUES ('b-1', 'fresh-b', ?, '早', 'user', 7000), ('b-2', 'fresh-b', ?, '晚', 'user', 8000)",
      [workspaceId, workspaceId],
    );
    const note = (title: string, updatedAt = 1) => ({ workspaceId, title, createdAt: 1, updatedAt, messageCount: 99, lastMessageText: "服务器的" });
    const otherWorkspace = `${workspaceId}-gone`;
    await sync.server.control(
      "POST",
      "/faults",
      page(
        [
          event(workspaceId, "chat", noteId, 100, { ...note("服务器题", 2000), description: "服务器述" }),
          event(workspaceId, "chat", "fresh-b", 5, note("第二版")),
          event(workspaceId, "chat", noteId, 99, note("更旧")),
          event(workspaceId, "chat", "fresh-b", 4, note("第一版")),
          event(workspaceId, "chat", "fresh-c", 3, note("丙")),
          event(workspaceId, "audio", "clip-1", 1, { workspaceId, createdAt: 1, durationMs: 2000 }),
          event(workspaceId, "audio_record", "clip-1", 2, { workspaceId, createdAt: 1, durationMs: 2000, deletedAt: 5 }),
          event(otherWorkspace, "workspace", otherWorkspace, 1, { name: "将离开", createdAt: 1, updatedAt: 1 }),
          { kind: "membership", workspaceId: otherWorkspace, membership: { change: "left", userId: await userIdOf(`pull_${userCount}`) } },
          event(otherWorkspace, "chat", "after-leaving", 1, { ...note("离开后"), workspaceId: otherWorkspace }),
        ],
        before + 10,
      ),
    );
    await laptop.engine.pull();

    expect(await noteOf(laptop, noteId)).toMatchObject({ title: "服务器题", description: "服务器述" });
    expect(await conflictsOf(laptop)).toEqual([{ field: "title", resolution: "theirs" }]);
    expect(await outboxOf(laptop)).toMatchObject([{ entityId: noteId }]);
    expect(await laptop.sql("SELECT id, title, serverRev, messageCount, lastMessageText, updatedAt FROM chats WHERE id LIKE 'fresh-%' ORDER BY id")).toEqual([
      { id: "fresh-b", title: "第二版", serverRev: 5, messageCount: 2, lastMessageText: "晚", updatedAt: 8000 },
      { id: "fresh-c", title: "丙", serverRev: 3, messageCount: 0, lastMessageText: null, updatedAt: 1 },
    ]);
    expect(JSON.parse((await laptop.sql<{ s: string }>("SELECT lastServerSnapshot AS s FROM chats WHERE id = ?", [noteId]))[0].s)).toMatchObject({ title: "服务器题" });
    expect(await laptop.sql("SELECT id FROM audio_records")).toEqual([]);
    expect(await noAccessAt(laptop, otherWorkspace)).toEqual(expect.any(Number));
    expect(await laptop.sql("SELECT id FROM chats WHERE id = 'after-leaving'")).toEqual([]);
    expect(await cursorOf(laptop)).toBe(before + 10);
  });

  it.each([
    ["a page without events", { kind: "raw", method: "GET", path: "/v3/sync/pull", status: 200, contentType: "application/json", body: '{"nextCursor": 99}' }],
    ["a 500", { kind: "status", method: "GET", path: "/v3/sync/pull", status: 500 }],
  ])("%s is recorded and moves nothing", async (_name, spec) => {
    const { laptop } = await twoDevices();
    const before = await cursorOf(laptop);
    await sync.server.control("POST", "/faults", spec);
    await laptop.engine.sync();
    expect(await cursorOf(laptop)).toBe(before);
    expect(laptop.engine.lastRunError).not.toBeNull();
    expect((await laptop.sql<{ value: string }>("SELECT value FROM sync_state WHERE key = 'lastError'"))[0].value).toContain("message");
  });

  // Each page's request leaves while the page before it is written.
  const pullCursors = async (since: number) =>
    (await requestsSince(sync.server, since))
      .filter((entry) => entry.method === "GET" && entry.path === "/v3/sync/pull")
      .map((entry) => Number(new URLSearchParams(entry.query).get("cursor")));

  it("asks each page of a long backlog once, in order, and none past the fiftieth; the next run goes on from there", async () => {
    const { laptop } = await twoDevices();
    const before = await cursorOf(laptop);
    for (let i = 1; i <= 51; i++) await sync.server.control("POST", "/faults", page([], before + i, true));
    const since = await lastRequestSeq(sync.server);
    await laptop.engine.pull();
    expect(await pullCursors(since)).toEqual(Array.from({ length: 50 }, (_, i) => before + i));
    expect(await cursorOf(laptop)).toBe(before + 50);

    const again = await lastRequestSeq(sync.server);
    await laptop.engine.pull();
    expect((await pullCursors(again)).slice(0, 2)).toEqual([before + 50, before + 51]);
  });

  it("stops at a page that fails after others, keeping their progress and asking nothing beyond it", async () => {
    const { laptop } = await twoDevices();
    const before = await cursorOf(laptop);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await sync.server.control("POST", "/faults", page([], before + 1, true));
    await sync.server.control("POST", "/faults", { kind: "status", method: "GET", path: "/v3/sync/pull", status: 500 });
    const since = await lastRequestSeq(sync.server);
    await laptop.engine.pull();
    expect(await pullCursors(since)).toEqual([before, before + 1]);
    expect(await cursorOf(laptop)).toBe(before + 1);
    expect(laptop.engine.lastRunError).not.toBeNull();
  });

  it("an expired cursor bootstraps the workspace: new notes arrive, vanished ones go unless they wait to be sent", async () => {
    const { phone, laptop, workspaceId, noteId } = await twoDevices();
    await phone.store.addChat({ id: `${noteId}-2`, workspaceId, title: "第二", createdAt: 2000, updatedAt: 2000 } as never);
    await phone.engine.sync();
    await laptop.run("INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt) VALUES ('local-only', ?, '本地', 1, 1), ('stranded', ?, '滞留', 1, 1)", [workspaceId, workspaceId]);
    await laptop.run("INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, quarantined, createdAt) VALUES ('q', 'chat', 'stranded', 'upsert', 1, 1)");
    await sync.server.control("POST", "/compact", {});
    await laptop.engine.pull();
    const notes = await laptop.sql<{ id: string; deleted: number }>("SELECT id, deletedAt IS NOT NULL AS deleted FROM chats ORDER BY id");
    expect(notes).toEqual([
      { id: "local-only", deleted: 1 },
      { id: noteId, deleted: 0 },
      { id: `${noteId}-2`, deleted: 0 },
      { id: "stranded", deleted: 0 },
    ]);
    expect(await cursorOf(laptop)).toBeGreaterThan(0);
  });

  // More rows than SQLite takes parameters for in one statement.
  it("a bootstrap of 2,000 notes writes every one of them as the server holds it", async () => {
    const user = `pull_${++userCount}`;
    const laptop = await device(user);
    const { workspaceId, notes } = await seedWorkspace(sync.server, { user, notes: 2000, messagesPerNote: 0 });
    await sync.server.control("POST", "/compact", {});
    await laptop.engine.pull();
    const rows = await laptop.sql<{ id: string; title: string; sortOrder: number | null; serverRev: number; deletedAt: number | null }>(
      "SELECT id, title, sortOrder, serverRev, deletedAt FROM chats WHERE workspaceId = ? ORDER BY id",
      [workspaceId],
    );
    expect(rows.map((row) => row.id)).toEqual(notes.map((note) => note.id).sort());
    for (const row of [rows[0], rows[1000], rows.at(-1)!]) {
      const { rev, record } = (await serverEntity(sync.server, "chat", row.id))!;
      expect(row).toEqual({ id: row.id, title: record.title, sortOrder: record.sortOrder ?? null, serverRev: rev, deletedAt: null });
    }
  });
});

describe("membership events", () => {
  const call = (who: EngineDevice, method: string, path: string, body?: unknown) =>
    sync.server.api(method, path, { token: who.accessToken()!, deviceId: who.deviceId, body });
  async function join(owner: EngineDevice, member: EngineDevice, workspaceId: string) {
    const invite = await call(owner, "POST", `/v3/workspaces/${workspaceId}/invites`, { role: "editor" });
    expect((await call(member, "POST", "/v3/workspaces/join", { token: invite.json.token })).status).toBe(200);
  }
  const bootstrapsSince = async (since: number, workspaceId: string) =>
    (await requestsSince(sync.server, since)).filter((entry) => entry.path === `/v3/workspaces/${workspaceId}/bootstrap`).length;

  it("joining brings the workspace's notes; removal stops its events and the member's changes; joining again sends them", async () => {
    const owner = await device(`owner_${++userCount}`);
    const memberName = `member_${userCount}`;
    const member = await device(memberName);
    const workspaceId = `shared-${userCount}`;
    const noteId = `shared-note-${userCount}`;
    await owner.store.addWorkspace({ id: workspaceId, name: "共享", createdAt: 1000, updatedAt: 1000 });
    await owner.store.addChat({ id: noteId, workspaceId, title: "原题", description: "原述", createdAt: 1000, updatedAt: 1000 } as never);
    await owner.engine.sync();
    expect((await call(owner, "POST", `/v3/workspaces/${workspaceId}/convert-shared`)).status).toBe(204);
    await join(owner, member, workspaceId);
    await member.engine.sync();
    expect(await noteOf(member, noteId)).toMatchObject({ title: "原题", description: "原述" });

    await member.store.updateChat(noteId, { title: "成员改的" } as never);
    expect((await call(owner, "DELETE", `/v3/workspaces/${workspaceId}/members/${await userIdOf(memberName)}`)).status).toBe(204);
    await owner.store.updateChat(noteId, { description: "移除后改的" } as never);
    await owner.engine.sync();
    await member.engine.pull();
    expect(await noAccessAt(member, workspaceId)).toEqual(expect.any(Number));
    expect(await noteOf(member, noteId)).toMatchObject({ title: "成员改的", description: "原述" });
    expect(await outboxOf(member)).toMatchObject([{ entityId: noteId, noAccess: 1 }]);
    expect((await member.engine.getSyncStateSnapshot()).pendingCount).toBe(0);
    const since = await lastRequestSeq(sync.server);
    await member.engine.sync();
    expect((await requestsSince(sync.server, since)).map((entry) => entry.path)).not.toContain("/v3/sync/push");

    await join(owner, member, workspaceId);
    await member.engine.sync();
    expect(await noAccessAt(member, workspaceId)).toBeNull();
    await member.engine.sync();
    expect(await noteOf(member, noteId)).toMatchObject({ title: "成员改的", description: "移除后改的" });
    expect((await serverEntity(sync.server, "chat", noteId))!.record).toMatchObject({ title: "成员改的", description: "移除后改的" });
    expect(await outboxOf(member)).toEqual([]);
  });

  it.each([
    ["another member added: the workspace is fetched again", "added", false, true, false],
    ["another member removed: nothing changes here", "removed", false, false, false],
    ["another member left: nothing changes here", "left", false, false, false],
    ["this user left: the rest of the workspace's events are skipped", "left", true, false, true],
  ])("%s", async (_name, change, isMe, bootstraps, losesAccess) => {
    const { laptop, workspaceId, noteId } = await twoDevices();
    const userId = isMe ? await userIdOf(`pull_${userCount}`) : "someone-else";
    const before = await cursorOf(laptop);
    const later = { id: noteId, workspaceId, title: "之后改的", createdAt: 1000, updatedAt: 5000 };
    await sync.server.control("POST", "/faults", {
      kind: "raw",
      method: "GET",
      path: "/v3/sync/pull",
      status: 200,
      contentType: "application/json",
      body: JSON.stringify({
        events: [
          { kind: "membership", workspaceId, membership: { change, userId } },
          { kind: "entity", workspaceId, entityType: "chat", entityId: noteId, rev: 50, entity: later },
        ],
        nextCursor: before + 2,
        hasMore: false,
      }),
    });
    const since = await lastRequestSeq(sync.server);
    await laptop.engine.pull();
    expect(await bootstrapsSince(since, workspaceId)).toBe(bootstraps ? 1 : 0);
    expect((await noAccessAt(laptop, workspaceId)) !== null).toBe(losesAccess);
    // A bootstrap writes the server's own version over the event's.
    if (!bootstraps) expect((await noteOf(laptop, noteId)).title).toBe(losesAccess ? "原题" : "之后改的");
    expect(await cursorOf(laptop)).toBe(before + 2);
  });
});
