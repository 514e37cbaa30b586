// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openTestStore } from "./testing/openTestStore";
import { SqliteTransport } from "./testing/sqliteTransport";
import { getDatabase, reopenDatabase } from "./database";
import { getBootState, resetBootStage } from "./bootState";
import { loadStartupData, WELCOME_TEXT } from "./startupData";
import { migrateAudioIds } from "./audioIdMigration";
import { collectTombstones, scheduleTombstoneCollection } from "./tombstones";
import { setShellBridge } from "../lib/shellBridge";

let transport: SqliteTransport;

beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem("tarnwick.device_id", "9C4e2b7a-1111-4222-8333-444455556666");
  resetBootStage();
  ({ transport } = await openTestStore());
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  transport.dispose();
});

function all(sql: string, ...params: unknown[]): Record<string, unknown>[] {
  return transport.inspect().prepare(sql).all(...params) as Record<string, unknown>[];
}

describe("loadStartupData", () => {
  it("seeds a first workspace named by the device, with one note holding the welcome block", async () => {
    const data = await loadStartupData();
    expect(data.workspaces).toHaveLength(1);
    const [workspace] = data.workspaces;
    expect(workspace).toMatchObject({ name: "桌面 · 9c4e", kind: "personal", role: null, ownerId: null });
    expect(workspace.createdAt).toBe(workspace.updatedAt);
    expect(data.recentChat).toMatchObject({ workspaceId: workspace.id, title: "新笔记", messageCount: 1, lastMessageText: WELCOME_TEXT });
    expect(all("SELECT chatId, text, role, workspaceId FROM block_index")).toEqual([
      { chatId: data.recentChat!.id, text: WELCOME_TEXT, role: "assistant", workspaceId: workspace.id },
    ]);
    expect(all("SELECT entityType, operation FROM sync_outbox_v2 ORDER BY rowid")).toEqual([
      { entityType: "workspace", operation: "upsert" },
      { entityType: "chat", operation: "upsert" },
    ]);
    expect(localStorage.getItem("tarnwick.seed_space_seq")).toBe("1");
    expect(getBootState().stage).toBe("audio");
  });

  it.each(["workspaces", "chats", "block_index"])(
    "leaves nothing of the seed when the start ends at writing %s, and seeds it whole at the next start",
    async (table) => {
      const db = await getDatabase();
      await db.execAsync(`CREATE TRIGGER end_of_start BEFORE INSERT ON ${table} BEGIN SELECT RAISE(ABORT, 'the start ended here'); END`);
      await expect(loadStartupData()).rejects.toThrow("the start ended here");
      for (const stored of ["workspaces", "chats", "block_index", "sync_outbox_v2"]) {
        expect(all(`SELECT * FROM ${stored}`)).toEqual([]);
      }

      await db.execAsync("DROP TRIGGER end_of_start");
      const data = await loadStartupData();
      expect(data.workspaces).toHaveLength(1);
      expect(data.recentChat).toMatchObject({ workspaceId: data.workspaces[0].id, title: "新笔记", messageCount: 1 });
      expect(all("SELECT text FROM block_index")).toEqual([{ text: WELCOME_TEXT }]);
      expect(all("SELECT entityType FROM sync_outbox_v2 ORDER BY rowid")).toEqual([{ entityType: "workspace" }, { entityType: "chat" }]);
    },
  );

  it("opens the same data on the next start without seeding again", async () => {
    const first = await loadStartupData();
    const next = new SqliteTransport({ path: transport.path });
    setShellBridge(next);
    await reopenDatabase();
    const second = await loadStartupData();
    expect(second.workspaces.map((w) => w.id)).toEqual(first.workspaces.map((w) => w.id));
    expect(second.recentChat?.id).toBe(first.recentChat?.id);
    expect(all("SELECT count(*) AS n FROM chats")).toEqual([{ n: 1 }]);
    expect(localStorage.getItem("tarnwick.seed_space_seq")).toBe("1");
    next.dispose();
  });

  it("numbers a later seed of the same device", async () => {
    localStorage.setItem("tarnwick.seed_space_seq", "1");
    const data = await loadStartupData();
    expect(data.workspaces[0].name).toBe("桌面 · 9c4e #2");
  });

  it("fails when the seed cannot be written, and does not fail when the clip id move does", async () => {
    transport.failWhen((call) => String(call.args.sql).startsWith("INSERT INTO workspaces"), "attempt to write a readonly database");
    await expect(loadStartupData()).rejects.toBe("attempt to write a readonly database");

    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    transport.failWhen((call) => String(call.args.sql).includes("FROM sync_state"), "database disk image is malformed");
    const data = await loadStartupData();
    expect(data.workspaces).toHaveLength(1);
    expect(logged).toHaveBeenCalledWith("[storage] 录音 id 迁移失败，下次启动会重试:", "database disk image is malformed");
  });
});

describe("migrateAudioIds", () => {
  const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

  beforeEach(() => {
    transport.prepareFile(`
      INSERT INTO audio_records (id, uri, duration, transcript, createdAt, workspaceId, dirtyFields, lastServerSnapshot)
        VALUES ('rec-1', 'audio/rec-1.webm', 2.5, 'hello', 10, 'w1', 'transcript', '{}');
      INSERT INTO audio_records (id, uri, duration, createdAt, serverRev) VALUES ('rec-2', 'audio/rec-2.webm', 1, 11, 3);
      INSERT INTO audio_records (id, uri, duration, createdAt) VALUES ('${UUID}', 'audio/u.webm', 1, 12);
      INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt) VALUES ('x1', 'audio_record', 'rec-1', 'upsert', 1);
      INSERT INTO block_index (id, chatId, text, role, timestamp, segments)
        VALUES ('b1', 'c1', '', 'user', 1, '[{"type":"audio","audioId":"rec-1","duration":2.5},{"type":"audio","audioId":"rec-2"}]');
      INSERT INTO block_index (id, chatId, text, role, timestamp, segments) VALUES ('b2', 'c1', '', 'user', 2, '[{"type":"audio","audioId":"rec-2"}]');
      INSERT INTO block_index (id, chatId, text, role, timestamp, segments) VALUES ('b3', 'c1', '', 'user', 3, '{"type":"audio"');`);
  });

  it("moves a local clip with an old id to a new UUID, with its segments and its sync record", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const result = await migrateAudioIds();
    expect(result).toEqual({ rekeyed: 1, messagesUpdated: 1 });
    const clips = all("SELECT id, uri, duration, transcript, workspaceId, serverRev, lastServerSnapshot, dirtyFields FROM audio_records ORDER BY createdAt");
    const moved = clips[0];
    expect(moved).toMatchObject({ uri: "audio/rec-1.webm", duration: 2.5, transcript: "hello", workspaceId: "w1", serverRev: null, lastServerSnapshot: null, dirtyFields: "" });
    expect(String(moved.id)).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(clips.slice(1).map((clip) => clip.id)).toEqual(["rec-2", UUID]);
    expect(JSON.parse(String(all("SELECT segments FROM block_index WHERE id = 'b1'")[0].segments))).toEqual([
      { type: "audio", audioId: moved.id, duration: 2.5 },
      { type: "audio", audioId: "rec-2" },
    ]);
    expect(all("SELECT entityType, entityId, operation FROM sync_outbox_v2")).toEqual([
      { entityType: "audio", entityId: moved.id, operation: "upsert" },
    ]);
    expect(await migrateAudioIds()).toBeNull();
  });

  it("runs only once, even when it found nothing to move", async () => {
    transport.prepareFile("DELETE FROM audio_records WHERE id = 'rec-1'");
    expect(await migrateAudioIds()).toEqual({ rekeyed: 0, messagesUpdated: 0 });
    transport.prepareFile("INSERT INTO audio_records (id, uri, duration, createdAt) VALUES ('rec-9', '', 1, 1)");
    expect(await migrateAudioIds()).toBeNull();
    expect(all("SELECT id FROM audio_records WHERE id = 'rec-9'")).toHaveLength(1);
  });

  it("leaves everything as it was when a statement fails", async () => {
    transport.failWhen((call) => String(call.args.sql).startsWith("UPDATE block_index SET segments"), "disk full");
    await expect(migrateAudioIds()).rejects.toBe("disk full");
    expect(all("SELECT id FROM audio_records ORDER BY createdAt").map((clip) => clip.id)).toEqual(["rec-1", "rec-2", UUID]);
    expect(all("SELECT count(*) AS n FROM sync_state")).toEqual([{ n: 0 }]);
  });
});

describe("tombstone collection", () => {
  const DAY = 86_400_000;

  function prepareTombstones(now: number): void {
    const old = now - 31 * DAY;
    const recent = now - 29 * DAY;
    transport.prepareFile(`
      INSERT INTO workspaces (id, name, createdAt, updatedAt) VALUES ('w1', 'W', 1, 1);
      INSERT INTO workspaces (id, name, createdAt, updatedAt, deletedAt) VALUES ('w-old', 'Old', 1, 1, ${old});
      INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, deletedAt) VALUES ('old', 'w1', 't', 1, 1, ${old});
      INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, deletedAt) VALUES ('recent', 'w1', 't', 1, 1, ${recent});
      INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, deletedAt) VALUES ('waiting', 'w1', 't', 1, 1, ${old});
      INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt) VALUES ('in-old-ws', 'w-old', 't', 1, 1);
      INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, quarantined, createdAt) VALUES ('x', 'chat', 'waiting', 'delete', 1, 1);
      INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp) VALUES ('b-old', 'old', 'w1', 't', 'user', 1);
      INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp) VALUES ('b-ws', 'in-old-ws', 'w-old', 't', 'user', 1);
      INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, deletedAt) VALUES ('b-gone', 'live', 'w1', 't', 'user', 1, ${old});
      INSERT INTO ai_runs (id, chatId, triggerBlockId, status, startedAt) VALUES ('r', 'old', 'b-old', 'read', 1);
      INSERT INTO crdt_docs (chatId, snapshot, stateVector, updatedAt) VALUES ('old', x'00', x'00', 1);
      INSERT INTO crdt_updates (id, chatId, payload, createdAt) VALUES ('u', 'old', x'00', 1);
      INSERT INTO local_conflicts_v2 (id, workspaceId, entityType, entityId, field, resolution, createdAt)
        VALUES ('k', 'w1', 'chat', 'old', 'title', 'mine', 1);`);
  }

  it("removes old tombstones with what hangs on them, and keeps recent ones and deletes still waiting to be sent", async () => {
    prepareTombstones(Date.now());
    expect(await collectTombstones()).toEqual({ workspaces: 1, chats: 2, messages: 1 });
    expect(all("SELECT id FROM workspaces")).toEqual([{ id: "w1" }]);
    expect(all("SELECT id FROM chats ORDER BY id")).toEqual([{ id: "recent" }, { id: "waiting" }]);
    for (const table of ["block_index", "ai_runs", "crdt_docs", "crdt_updates", "local_conflicts_v2"]) {
      expect(all(`SELECT * FROM ${table}`)).toEqual([]);
    }
    expect(Number(localStorage.getItem("tarnwick:local-gc:last-run"))).toBeGreaterThan(0);
  });

  it("collects at most once a day", async () => {
    await collectTombstones();
    prepareTombstones(Date.now());
    expect(await collectTombstones()).toEqual({ workspaces: 0, chats: 0, messages: 0 });
    localStorage.setItem("tarnwick:local-gc:last-run", String(Date.now() - DAY - 1));
    expect((await collectTombstones()).chats).toBe(2);
  });

  it("keeps no day mark when the collection fails, and runs 30 s after it is scheduled", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    prepareTombstones(Date.now());
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    transport.failWhen((call) => String(call.args.sql).startsWith("DELETE FROM chats"), "database is locked");
    scheduleTombstoneCollection();
    await vi.advanceTimersByTimeAsync(29_000);
    expect(all("SELECT id FROM chats WHERE id = 'old'")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2_000);
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith("[local-gc] 墓碑清理失败:", "database is locked"));
    expect(localStorage.getItem("tarnwick:local-gc:last-run")).toBeNull();
    expect(all("SELECT id FROM chats WHERE id = 'old'")).toHaveLength(1);
  });
});
