// @vitest-environment jsdom
import { act, cleanup, render, renderHook, waitFor } from "@testing-library/react";
import { randomUUID } from "node:crypto";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lastRequestSeq, requestsSince } from "../../testing/requestLog";
import type { EngineDevice } from "../../sync/testing/engineDevice";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";

type MembersModule = typeof import("./useWorkspaceMembers");
type RefresherModule = typeof import("./OwnRoleRefresher");
type AuthContextModule = typeof import("../../accounts/authContext");
type AppContextModule = typeof import("../../shell/app/appContext");

const sync = setupSyncTestServer();
let count = 0;

afterEach(() => {
  cleanup();
});

async function person() {
  const device = await sync.device(`member_${++count}`);
  const userId = String((await device.engine.resolveCurrentUserId()) ?? "");
  return { device, userId };
}

// A workspace made on the owner's device and pushed, then shared.
async function sharedWorkspace(owner: EngineDevice, name = "项目") {
  const id = randomUUID();
  await owner.store.addWorkspace({ id, name, createdAt: Date.now(), updatedAt: Date.now() });
  await owner.engine.sync();
  await sync.server.api("POST", `/v3/workspaces/${id}/convert-shared`, { token: owner.accessToken()!, deviceId: owner.deviceId });
  return id;
}

async function membersHook(device: EngineDevice, workspaceId: string | null, active = true) {
  const { useWorkspaceMembers } = await device.load<MembersModule>("navigation/workspaces/useWorkspaceMembers");
  return renderHook(({ id, on }) => useWorkspaceMembers(id, on), { initialProps: { id: workspaceId, on: active } });
}

describe("useWorkspaceMembers", () => {
  it("lists while active, names the running action and forgets the invitation on a workspace change", async () => {
    const a = await person();
    const b = await person();
    const first = await sharedWorkspace(a.device);
    const second = await sharedWorkspace(a.device, "第二");
    const hook = await membersHook(a.device, first, false);
    expect([hook.result.current.loaded, hook.result.current.members]).toEqual([false, []]);

    hook.rerender({ id: first, on: true });
    await waitFor(() => expect(hook.result.current.loaded).toBe(true));
    expect(hook.result.current.members).toEqual([{ userId: a.userId, role: "owner" }]);

    await sync.server.control("POST", "/faults", { method: "POST", path: "/v3/workspaces/*/invites", kind: "delay", ms: 300 });
    let invited!: Promise<unknown>;
    act(() => {
      invited = hook.result.current.generateInvite("viewer");
    });
    await waitFor(() => expect(hook.result.current.busy).toBe("invite"));
    await act(() => invited);
    expect(hook.result.current.busy).toBeNull();
    const { token } = hook.result.current.invite!;

    const joiner = await membersHook(b.device, null);
    await act(async () => {
      expect(await joiner.result.current.join(token)).toBe(first);
    });
    expect(await b.device.sql("SELECT id FROM workspaces WHERE id = ?", [first])).toHaveLength(1);

    act(() => hook.result.current.reload());
    await waitFor(() => expect(hook.result.current.members).toHaveLength(2));
    await sync.server.control("POST", "/faults", { method: "DELETE", path: "/v3/workspaces/*/members/*", kind: "delay", ms: 300 });
    let removed!: Promise<unknown>;
    act(() => {
      removed = hook.result.current.remove(b.userId);
    });
    await waitFor(() => expect(hook.result.current.busy).toBe(`remove:${b.userId}`));
    await act(() => removed);
    await waitFor(() => expect(hook.result.current.members).toEqual([{ userId: a.userId, role: "owner" }]));

    hook.rerender({ id: second, on: true });
    expect(hook.result.current.invite).toBeNull();
  });

  it("shows a failed listing and a failed invitation with their texts", async () => {
    const a = await person();
    const c = await person();
    const workspaceId = await sharedWorkspace(a.device);
    const stranger = await membersHook(c.device, workspaceId);
    await waitFor(() => expect(stranger.result.current.loaded).toBe(true));
    expect(stranger.result.current.members).toEqual([]);
    expect(stranger.result.current.error).toMatch(/^没有权限执行该操作/);

    await act(async () => {
      await expect(stranger.result.current.generateInvite("editor")).rejects.toThrow();
    });
    expect(stranger.result.current.invite).toBeNull();
    expect(stranger.result.current.inviteError).toMatch(/^没有权限执行该操作/);
    act(() => stranger.result.current.clearInvite());
    expect(stranger.result.current.inviteError).toBeNull();
  });

  it("a join the server accepted counts as done although its bootstrap failed", async () => {
    const a = await person();
    const b = await person();
    const workspaceId = await sharedWorkspace(a.device);
    const { token } = (await sync.server.api("POST", `/v3/workspaces/${workspaceId}/invites`, { token: a.device.accessToken()!, body: { role: "editor" } })).json as {
      token: string;
    };
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/workspaces/*/bootstrap", kind: "status", status: 503 });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const joiner = await membersHook(b.device, null);
    await act(async () => {
      expect(await joiner.result.current.join(token)).toBe(workspaceId);
    });
    expect(logged).toHaveBeenCalled();
    expect(JSON.stringify(logged.mock.calls)).not.toContain(token);

    // The membership event of the join queues the bootstrap of the next run.
    await b.device.engine.sync();
    expect(await b.device.sql("SELECT id FROM workspaces WHERE id = ?", [workspaceId])).toHaveLength(1);
  });
});

describe("OwnRoleRefresher", () => {
  async function mountRefresher(device: EngineDevice, userId: string | null, workspaceId: string | null) {
    const { OwnRoleRefresher } = await device.load<RefresherModule>("navigation/workspaces/OwnRoleRefresher");
    const { AuthContext } = await device.load<AuthContextModule>("accounts/authContext");
    const { AppContext } = await device.load<AppContextModule>("shell/app/appContext");
    const refreshWorkspaces = vi.fn(async () => {});
    const Frame = ({ user, workspace, children }: { user: string | null; workspace: string | null; children: ReactNode }) => (
      <AuthContext.Provider value={{ user: user ? { id: user } : null } as never}>
        <AppContext.Provider value={{ currentWorkspaceId: workspace, refreshWorkspaces } as never}>{children}</AppContext.Provider>
      </AuthContext.Provider>
    );
    const view = render(
      <Frame user={userId} workspace={workspaceId}>
        <OwnRoleRefresher />
      </Frame>,
    );
    const show = (user: string | null, workspace: string | null) =>
      view.rerender(
        <Frame user={user} workspace={workspace}>
          <OwnRoleRefresher />
        </Frame>,
      );
    return { show, refreshWorkspaces };
  }

  const memberListings = async (since: number) =>
    (await requestsSince(sync.server, since)).filter((request) => request.method === "GET" && request.path.endsWith("/members")).length;

  it("stores the own role once per workspace and user, and keeps it when the fetch fails", async () => {
    const a = await person();
    const b = await person();
    const workspaceId = await sharedWorkspace(a.device);
    const { token } = (await sync.server.api("POST", `/v3/workspaces/${workspaceId}/invites`, { token: a.device.accessToken()!, body: { role: "viewer" } })).json as {
      token: string;
    };
    await sync.server.api("POST", "/v3/workspaces/join", { token: b.device.accessToken()!, body: { token } });
    await b.device.engine.bootstrap(workspaceId);
    await b.device.run("UPDATE workspaces SET role = 'editor' WHERE id = ?", [workspaceId]);

    const since = await lastRequestSeq(sync.server);
    const { show, refreshWorkspaces } = await mountRefresher(b.device, b.userId, workspaceId);
    await waitFor(() => expect(refreshWorkspaces).toHaveBeenCalledTimes(1));
    expect(await b.device.sql("SELECT role FROM workspaces WHERE id = ?", [workspaceId])).toEqual([{ role: "viewer" }]);
    show(b.userId, workspaceId);
    show(b.userId, workspaceId);
    expect(await memberListings(since)).toBe(1);

    // Another user on the same workspace fetches again; this one fails and the stored role stays.
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/workspaces/*/members", kind: "status", status: 500 });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    show("someone-else", workspaceId);
    await waitFor(() => expect(logged).toHaveBeenCalledWith("[workspace] 拉取成员角色失败，沿用本地缓存:", expect.anything()));
    expect(await memberListings(since)).toBe(2);
    expect(await b.device.sql("SELECT role FROM workspaces WHERE id = ?", [workspaceId])).toEqual([{ role: "viewer" }]);

    show(null, workspaceId);
    expect(await memberListings(since)).toBe(2);
  });
});
