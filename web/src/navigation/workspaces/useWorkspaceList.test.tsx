// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { randomUUID } from "node:crypto";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { outboxOf, type EngineDevice } from "../../sync/testing/engineDevice";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";

type ListModule = typeof import("./useWorkspaceList");
type AuthContextModule = typeof import("../../accounts/authContext");

const sync = setupSyncTestServer();
let count = 0;

afterEach(() => {
  cleanup();
});

async function person() {
  const device = await sync.device(`list_${++count}`);
  const userId = String((await device.engine.resolveCurrentUserId()) ?? "");
  return { device, userId };
}

async function pushedWorkspace(device: EngineDevice, name: string) {
  const id = randomUUID();
  await device.store.addWorkspace({ id, name, createdAt: Date.now(), updatedAt: Date.now() });
  await device.engine.sync();
  return id;
}

// A shared workspace of `owner` that `member` joined with `role` and holds on the device.
async function joinedWorkspace(owner: EngineDevice, member: EngineDevice, role: "editor" | "viewer") {
  const id = await pushedWorkspace(owner, "共享的");
  await sync.server.api("POST", `/v3/workspaces/${id}/convert-shared`, { token: owner.accessToken()! });
  const { token } = (await sync.server.api("POST", `/v3/workspaces/${id}/invites`, { token: owner.accessToken()!, body: { role } })).json as { token: string };
  await sync.server.api("POST", "/v3/workspaces/join", { token: member.accessToken()!, body: { token } });
  await member.engine.bootstrap(id);
  return id;
}

async function listHook(device: EngineDevice, userId: string) {
  const { useWorkspaceList } = await device.load<ListModule>("navigation/workspaces/useWorkspaceList");
  const { AuthContext } = await device.load<AuthContextModule>("accounts/authContext");
  const wrapper = ({ children }: { children: ReactNode }) => (
    <AuthContext.Provider value={{ user: { id: userId } } as never}>{children}</AuthContext.Provider>
  );
  const hook = renderHook(() => useWorkspaceList(), { wrapper });
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook;
}

const names = (hook: Awaited<ReturnType<typeof listHook>>) => hook.result.current.workspaces.map((workspace) => workspace.name);

const storedRow = async (device: EngineDevice, id: string) =>
  (await device.sql<{ name: string; deletedAt: number | null }>("SELECT name, deletedAt FROM workspaces WHERE id = ?", [id]))[0];

const outboxFor = async (device: EngineDevice, id: string) => (await outboxOf(device)).filter((row) => row.entityId === id);

describe("useWorkspaceList", () => {
  it("reads the store again after each completed sync run", async () => {
    const a = await person();
    await pushedWorkspace(a.device, "甲");
    const hook = await listHook(a.device, a.userId);
    expect(names(hook)).toEqual(["甲"]);

    // Written beside the store, so only the list's own reload can show it.
    await a.device.run("INSERT INTO workspaces (id, name, createdAt, updatedAt) VALUES (?, '乙', ?, ?)", [randomUUID(), Date.now() + 1000, Date.now() + 1000]);
    expect(names(hook)).toEqual(["甲"]);
    await act(() => a.device.engine.sync());
    await waitFor(() => expect(names(hook)).toEqual(["乙", "甲"]));
  });

  it("creates and renames nothing for a blank name", async () => {
    const a = await person();
    const id = await pushedWorkspace(a.device, "原名");
    const hook = await listHook(a.device, a.userId);
    const before = await outboxOf(a.device);
    await act(async () => {
      expect(await hook.result.current.createWorkspace("  \n ")).toBeNull();
      expect(await hook.result.current.renameWorkspace(id, "   ")).toBeNull();
    });
    expect(names(hook)).toEqual(["原名"]);
    expect(await outboxOf(a.device)).toEqual(before);

    await act(async () => {
      const created = await hook.result.current.createWorkspace("  新空间 ");
      expect(created?.name).toBe("新空间");
      expect(await hook.result.current.renameWorkspace(id, " 改名 ")).toBeNull();
    });
    expect(new Set(names(hook))).toEqual(new Set(["新空间", "改名"]));
  });

  it.each<[string, string, (device: EngineDevice, id: string) => Promise<void>]>([
    // As the own-role refresh stores it.
    ["a viewer", "你在这个空间里是只读成员", (device, id) => device.run("UPDATE workspaces SET role = 'viewer' WHERE id = ?", [id])],
    // As a push refused read-only stores it on a row that has not learnt it is shared.
    [
      "a row still marked personal whose push was refused as read-only",
      "你在这个空间里是只读成员",
      (device, id) => device.run("UPDATE workspaces SET kind = 'personal', role = 'viewer' WHERE id = ?", [id]),
    ],
    ["a member who lost access", "你已不在这个空间里，内容只读", (device, id) => device.run("UPDATE workspaces SET noAccessAt = ? WHERE id = ?", [Date.now(), id])],
  ])("refuses to rename the workspace of %s, writing and recording nothing", async (_case, refusal, prepare) => {
    const a = await person();
    const b = await person();
    const id = await joinedWorkspace(a.device, b.device, "viewer");
    await prepare(b.device, id);
    const hook = await listHook(b.device, b.userId);
    const before = await outboxFor(b.device, id);
    await act(async () => {
      expect(await hook.result.current.renameWorkspace(id, "新名字")).toBe(refusal);
    });
    expect((await storedRow(b.device, id)).name).toBe("共享的");
    expect(await outboxFor(b.device, id)).toEqual(before);
  });

  it("lets only the owner delete a shared workspace", async () => {
    const a = await person();
    const b = await person();
    const id = await joinedWorkspace(a.device, b.device, "editor");
    const member = await listHook(b.device, b.userId);
    await act(async () => {
      expect(await member.result.current.deleteWorkspace(id)).toBe("没有权限执行该操作");
    });
    expect((await storedRow(b.device, id)).deletedAt).toBeNull();
    expect(await outboxFor(b.device, id)).toEqual([]);
    cleanup();

    await a.device.engine.sync();
    const owner = await listHook(a.device, a.userId);
    await act(async () => {
      expect(await owner.result.current.deleteWorkspace(id)).toBeNull();
    });
    expect((await storedRow(a.device, id)).deletedAt).not.toBeNull();
    expect(names(owner)).not.toContain("共享的");
    expect((await outboxFor(a.device, id)).map((row) => row.operation)).toEqual(["delete"]);
  });

  it("deletes a personal workspace whoever is signed in", async () => {
    const a = await person();
    const id = await pushedWorkspace(a.device, "个人");
    const hook = await listHook(a.device, "");
    await act(async () => {
      expect(await hook.result.current.deleteWorkspace(id)).toBeNull();
    });
    expect((await storedRow(a.device, id)).deletedAt).not.toBeNull();
  });
});
