import { describe, expect, it } from "vitest";
import { syncErrorHelp, syncStatusLabel } from "./syncStatus";
import type { SyncStateSnapshot } from "./syncEngine";
import { outboxOf, serverEntity, type EngineDevice } from "./testing/engineDevice";
import { setupSyncTestServer } from "./testing/syncTestServer";

const sync = setupSyncTestServer();
let userCount = 0;

const device = () => sync.device(`status_${++userCount}`);

const snapshot = (fields: Partial<SyncStateSnapshot>): SyncStateSnapshot => ({
  cursor: 0,
  lastSyncAt: 0,
  pendingCount: 0,
  health: "ok",
  quarantinedCount: 0,
  lastError: null,
  lastSuccessAt: 0,
  ...fields,
});

describe("status line and help", () => {
  it.each<[string, SyncStateSnapshot | null, boolean, boolean, string]>([
    ["signed out", snapshot({ health: "error" }), false, true, "未登录 · 仅本地保存"],
    ["offline", snapshot({ health: "quarantined", quarantinedCount: 1 }), true, false, "离线 · 联网后同步"],
    ["quarantined before error and pending", snapshot({ health: "quarantined", quarantinedCount: 1, pendingCount: 3 }), true, true, "1 项未上传"],
    ["error", snapshot({ health: "error", pendingCount: 2 }), true, true, "同步失败 · 点击查看"],
    ["pending", snapshot({ pendingCount: 2 }), true, true, "2 项待同步"],
    ["all sent", snapshot({}), true, true, "已同步"],
    ["no snapshot yet", null, true, true, "已同步"],
  ])("%s", (_name, snap, signedIn, online, label) => {
    expect(syncStatusLabel(snap, signedIn, online)).toBe(label);
  });

  it("looks the help up by the upper-cased code, with a default for the rest", () => {
    expect(syncErrorHelp("read_only").summary).toBe("当前空间是只读的，改动不会上传。");
    expect(syncErrorHelp("WHATEVER")).toEqual({ summary: "同步没有完成，稍后会自动重试。" });
    expect(syncErrorHelp(undefined)).toEqual({ summary: "同步没有完成，稍后会自动重试。" });
  });
});

describe("changes the server would not take", () => {
  async function withNotes(phone: EngineDevice) {
    const workspaceId = `ws-${userCount}`;
    await phone.store.addWorkspace({ id: workspaceId, name: "空间", createdAt: 1000, updatedAt: 1000 });
    for (const id of ["a", "b", "c"]) await phone.store.addChat({ id: `${id}-${userCount}`, workspaceId, title: id, createdAt: 1000, updatedAt: 1000 } as never);
    await phone.engine.sync();
    return workspaceId;
  }

  it("counts quarantined rows and rows out of retries, and retry folds each entity into one live row", async () => {
    const phone = await device();
    await withNotes(phone);
    const [a, b, c] = ["a", "b", "c"].map((id) => `${id}-${userCount}`);
    // a: two quarantined rows and a live one; b: two quarantined rows; c: a live row out of retries.
    await phone.store.updateChat(a, { title: "a 最新" } as never);
    await phone.run(
      `INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, baseRev, quarantined, retryCount, lastError, createdAt) VALUES
        ('qa1', 'chat', ?, 'upsert', 1, 1, 0, '旧错', 1), ('qa2', 'chat', ?, 'upsert', 1, 1, 0, NULL, 2),
        ('qb1', 'chat', ?, 'upsert', 1, 1, 0, 'x', 1), ('qb2', 'chat', ?, 'upsert', 1, 1, 0, 'y', 2),
        ('xc', 'chat', ?, 'upsert', 1, 0, 10, NULL, 3)`,
      [a, a, b, b, c],
    );
    await phone.store.updateChat(b, { title: "b 改" } as never);
    await phone.run("DELETE FROM sync_outbox_v2 WHERE quarantined = 0 AND entityId = ?", [b]);
    await phone.store.updateChat(c, { title: "c 改" } as never);
    await phone.run("INSERT INTO sync_state (key, value) VALUES ('lastError', 'not json')");

    const snap = await phone.engine.getSyncStateSnapshot();
    expect(snap).toMatchObject({ health: "quarantined", quarantinedCount: 5, pendingCount: 1, lastError: null });
    expect((await phone.engine.listQuarantined()).map((row) => row.changeId)).toEqual(["xc", "qb2", "qa2", "qb1", "qa1"]);

    expect(await phone.engine.retryQuarantined()).toBe(5);
    expect(await outboxOf(phone)).toEqual([]);
    for (const [id, title] of [[a, "a 最新"], [b, "b 改"], [c, "c 改"]]) expect((await serverEntity(sync.server, "chat", id))?.record.title).toBe(title);
    expect(await phone.engine.getSyncStateSnapshot()).toMatchObject({ health: "ok", quarantinedCount: 0, pendingCount: 0 });
  });

  it("discard forgets the waiting rows, leaves the entities and the live rows", async () => {
    const phone = await device();
    await withNotes(phone);
    const a = `a-${userCount}`;
    await phone.store.updateChat(a, { title: "改" } as never);
    await phone.run("INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, quarantined, createdAt) VALUES ('q', 'chat', ?, 'delete', 1, 1)", [a]);
    await phone.run("UPDATE sync_outbox_v2 SET retryCount = 10 WHERE changeId != 'q'");
    await phone.run("INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt) VALUES ('live', 'chat', ?, 'upsert', 1)", [`b-${userCount}`]);
    expect(await phone.engine.discardQuarantined()).toBe(2);
    expect((await outboxOf(phone)).map((row) => row.changeId)).toEqual(["live"]);
    expect((await phone.sql("SELECT title FROM chats WHERE id = ?", [a]))[0].title).toBe("改");
  });
});
