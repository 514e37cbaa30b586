import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addWorkspace, deleteWorkspace, reloadWorkspaces, updateWorkspace } from "./localStore";
import type { WorkspaceRecord } from "./records";
import { openTestStore } from "./testing/openTestStore";
import type { SqliteTransport } from "./testing/sqliteTransport";
import { reloadWorkspaceList, subscribeWorkspaceList, workspaceList } from "./workspaceList";

let transport: SqliteTransport;
let changes: number;
let unsubscribe: () => void;

beforeEach(async () => {
  ({ transport } = await openTestStore());
  await reloadWorkspaces();
  changes = 0;
  unsubscribe = subscribeWorkspaceList(() => changes++);
});

afterEach(() => {
  unsubscribe();
  vi.restoreAllMocks();
  transport.dispose();
});

const names = () => workspaceList().map((workspace) => workspace.name);

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

describe("the workspace list", () => {
  it("follows every workspace write of the store, newest first, telling the listeners", async () => {
    await addWorkspace({ id: "w1", name: "工作", createdAt: 1, updatedAt: 1 });
    await addWorkspace({ id: "w2", name: "家里", createdAt: 2, updatedAt: 2 });
    expect(names()).toEqual(["家里", "工作"]);
    await updateWorkspace("w1", { name: "工作室", updatedAt: 3 });
    expect(names()).toEqual(["工作室", "家里"]);
    await deleteWorkspace("w2");
    expect(names()).toEqual(["工作室"]);
    expect(changes).toBe(4);
  });

  it("takes in what another writer stored once it reloads, and keeps one array between changes", async () => {
    const before = workspaceList();
    expect(workspaceList()).toBe(before);
    transport.prepareFile("INSERT INTO workspaces (id, name, createdAt, updatedAt, serverRev) VALUES ('w9', '拉取', 5, 5, 2)");
    expect(names()).toEqual([]);
    await reloadWorkspaces();
    expect(names()).toEqual(["拉取"]);
    expect(changes).toBe(1);
  });

  it("keeps the list and the write when the list cannot be read again", async () => {
    await addWorkspace({ id: "w1", name: "工作", createdAt: 1, updatedAt: 1 });
    vi.spyOn(console, "error").mockImplementation(() => {});
    transport.failWhen((call) => call.cmd === "db_exec" && String(call.args.sql).startsWith("SELECT * FROM workspaces"), "disk I/O error");
    await addWorkspace({ id: "w2", name: "家里", createdAt: 2, updatedAt: 2 });
    expect(names()).toEqual(["工作"]);
    expect(transport.inspect().prepare("SELECT id FROM workspaces ORDER BY id").all()).toEqual([{ id: "w1" }, { id: "w2" }]);
    await expect(reloadWorkspaces()).resolves.toHaveLength(2);
  });

  it("lets the last reload started win over an older read that ends later", async () => {
    const older = deferred<WorkspaceRecord[]>();
    const newer = deferred<WorkspaceRecord[]>();
    const first = reloadWorkspaceList(() => older.promise);
    const second = reloadWorkspaceList(() => newer.promise);
    newer.resolve([{ id: "new", name: "新" } as WorkspaceRecord]);
    await second;
    older.resolve([{ id: "old", name: "旧" } as WorkspaceRecord]);
    await first;
    expect(names()).toEqual(["新"]);
  });
});
