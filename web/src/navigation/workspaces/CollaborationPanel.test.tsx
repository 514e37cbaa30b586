// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { randomUUID } from "node:crypto";
import { useState, useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineDevice } from "../../sync/testing/engineDevice";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";

type PanelModule = typeof import("./CollaborationPanel");
type AuthProviderModule = typeof import("../../accounts/AuthProvider");
type AppContextModule = typeof import("../../shell/app/appContext");
type ToastModule = typeof import("../../shell/toast/ToastProvider");
type ConfirmModule = typeof import("../../shell/dialog/ConfirmProvider");
type WorkspaceListModule = typeof import("../../store/workspaceList");

const sync = setupSyncTestServer();
let count = 0;

afterEach(() => {
  cleanup();
});

async function person() {
  return sync.device(`panel_${++count}`);
}

async function pushedWorkspace(device: EngineDevice, name: string) {
  const id = randomUUID();
  await device.store.addWorkspace({ id, name, createdAt: Date.now(), updatedAt: Date.now() });
  await device.engine.sync();
  return id;
}

// The panel of one device with the real account, toast and confirmation
// providers, over the store's workspace list; `current()` is the current workspace.
async function renderPanel(device: EngineDevice, workspaceId: string | null, onOpenAuth?: () => void) {
  const { CollaborationPanel } = await device.load<PanelModule>("navigation/workspaces/CollaborationPanel");
  const { AuthProvider } = await device.load<AuthProviderModule>("accounts/AuthProvider");
  const { AppContext } = await device.load<AppContextModule>("shell/app/appContext");
  const { ToastProvider } = await device.load<ToastModule>("shell/toast/ToastProvider");
  const { ConfirmProvider } = await device.load<ConfirmModule>("shell/dialog/ConfirmProvider");
  const list = await device.load<WorkspaceListModule>("store/workspaceList");
  await device.store.reloadWorkspaces();
  const seen = { current: workspaceId };
  function Workspaces({ children }: { children: React.ReactNode }) {
    const workspaces = useSyncExternalStore(list.subscribeWorkspaceList, list.workspaceList);
    const [currentWorkspaceId, setCurrentWorkspaceId] = useState(workspaceId);
    seen.current = currentWorkspaceId;
    const value = {
      currentWorkspaceId,
      setCurrentWorkspaceId,
      workspaces,
      refreshWorkspaces: async () => void (await device.store.reloadWorkspaces()),
    };
    return <AppContext.Provider value={value as never}>{children}</AppContext.Provider>;
  }
  render(
    <ToastProvider>
      <ConfirmProvider>
        <AuthProvider>
          <Workspaces>
            <CollaborationPanel open onOpenAuth={onOpenAuth} />
          </Workspaces>
        </AuthProvider>
      </ConfirmProvider>
    </ToastProvider>,
  );
  return { current: () => seen.current };
}

async function confirmWith(text: string, button: string) {
  const dialog = await screen.findByRole("dialog");
  expect(dialog.textContent).toContain(text);
  fireEvent.click(within(dialog).getByRole("button", { name: button }));
}

describe("CollaborationPanel", () => {
  it("signed out, offers the sign-in", async () => {
    const device = await person();
    device.signOut();
    const onOpenAuth = vi.fn();
    await renderPanel(device, null, onOpenAuth);
    expect(await screen.findByText("未登录，无法管理协作成员或加入他人空间。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "登录以开启协作" }));
    expect(onOpenAuth).toHaveBeenCalledOnce();
  });

  it("converts, invites, lets another account join with Enter and removes it", async () => {
    const a = await person();
    const workspaceId = await pushedWorkspace(a, "读书会");
    await renderPanel(a, workspaceId);
    expect(await screen.findByText("个人空间 · 仅自己可见")).toBeTruthy();
    fireEvent.click(await screen.findByRole("button", { name: "转为共享空间" }));
    await confirmWith("此操作单向不可撤销。", "转为共享");
    expect(await screen.findByText("已转为共享空间，现在可以邀请成员了")).toBeTruthy();
    expect(await screen.findByText("共享空间 · 成员可协作")).toBeTruthy();
    expect(await screen.findByText("1 人")).toBeTruthy();

    const clipboard: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (text: string) => void clipboard.push(text) } });
    fireEvent.click(screen.getByLabelText("只读（viewer）"));
    fireEvent.click(screen.getByRole("button", { name: "生成邀请令牌" }));
    const token = (await screen.findByTestId("invite-token")).textContent!;
    expect(screen.getByText(/有效期至 .*（生成后 7 天） · 角色：只读/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "复制" }));
    expect(await screen.findByRole("button", { name: "已复制" })).toBeTruthy();
    expect(clipboard).toEqual([token]);
    cleanup();

    const b = await person();
    const own = await pushedWorkspace(b, "我的");
    const view = await renderPanel(b, own);
    const field = await screen.findByPlaceholderText("粘贴邀请令牌");
    const joinButton = screen.getByRole("button", { name: "加入空间" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "   " } });
    expect(joinButton.disabled).toBe(true);
    fireEvent.change(field, { target: { value: ` ${token} ` } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await screen.findByText("已加入空间，正在同步空间数据…")).toBeTruthy();
    await waitFor(() => expect(view.current()).toBe(workspaceId));
    expect(await screen.findByText("仅空间所有者可邀请或移除成员；你的角色为只读。")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "生成邀请令牌" })).toBeNull();
    cleanup();

    await renderPanel(a, workspaceId);
    expect(await screen.findByText("2 人")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "移除该成员" }));
    await confirmWith("对方立即失去访问权限。", "移除");
    expect(await screen.findByText("已移除成员")).toBeTruthy();
    expect(await screen.findByText("1 人")).toBeTruthy();
  });

  it("an invalid token shows the server's refusal and keeps the field", async () => {
    const c = await person();
    const own = await pushedWorkspace(c, "自己");
    await renderPanel(c, own);
    const field = await screen.findByPlaceholderText("粘贴邀请令牌");
    fireEvent.change(field, { target: { value: "inv_wrong" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "加入空间" }));
    });
    expect(await screen.findByText("邀请令牌无效、已被使用或已过期")).toBeTruthy();
    expect((field as HTMLInputElement).value).toBe("inv_wrong");
  });

  it("without a current workspace says so and offers nothing else", async () => {
    const device = await person();
    await renderPanel(device, null);
    expect(await screen.findByText("未选择工作空间")).toBeTruthy();
    expect(screen.queryByPlaceholderText("粘贴邀请令牌")).toBeNull();
    expect(screen.queryAllByRole("button")).toEqual([]);
  });

  it("a malformed answer shows its text and changes nothing", async () => {
    const a = await person();
    const workspaceId = await pushedWorkspace(a, "原样");
    await sync.server.api("POST", `/v3/workspaces/${workspaceId}/convert-shared`, { token: a.accessToken()! });
    await a.engine.sync();
    const view = await renderPanel(a, workspaceId);
    expect(await screen.findByText("所有者不能移除自己；如需退出需先转让所有权或删除空间。")).toBeTruthy();
    const raw = (path: string, body: unknown) =>
      sync.server.control("POST", "/faults", { method: "POST", path, kind: "raw", status: 200, body: JSON.stringify(body), contentType: "application/json" });

    await raw("/v3/workspaces/*/invites", { expiresAt: "2026-12-26T00:00:00Z" });
    fireEvent.click(screen.getByRole("button", { name: "生成邀请令牌" }));
    expect(await screen.findByText("服务端未返回邀请令牌")).toBeTruthy();
    expect(screen.queryByTestId("invite-token")).toBeNull();
    expect(screen.queryByRole("button", { name: "清除" })).toBeNull();

    await raw("/v3/workspaces/join", { role: "editor" });
    const field = screen.getByPlaceholderText("粘贴邀请令牌") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "inv_some" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "加入空间" }));
    });
    expect(await screen.findByText("加入成功但服务端未返回空间 ID")).toBeTruthy();
    expect(field.value).toBe("inv_some");
    expect(view.current()).toBe(workspaceId);
    expect(await a.sql("SELECT id FROM workspaces WHERE deletedAt IS NULL")).toEqual([{ id: workspaceId }]);
  });
});
