// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { useState, useSyncExternalStore, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openTestPage, type TestPage } from "../testing/testPage";

type MePageModule = typeof import("./MePage");
type AuthProviderModule = typeof import("../accounts/AuthProvider");
type AppContextModule = typeof import("../shell/app/appContext");
type ToastModule = typeof import("../shell/toast/ToastProvider");
type ConfirmModule = typeof import("../shell/dialog/ConfirmProvider");
type WorkspaceListModule = typeof import("../store/workspaceList");
type LocalStoreModule = typeof import("../store/localStore");
type DatabaseModule = typeof import("../store/database");

const pages: TestPage[] = [];

// The router as a test page loads it (Node's own import of the package), so
// that the page's hooks find the test's router.
const { MemoryRouter, Route, Routes, useLocation } = (await import(
  /* @vite-ignore */ pathToFileURL(resolve("node_modules/react-router/dist/development/index.mjs")).href
)) as typeof import("react-router");

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await Promise.all(pages.splice(0).map((page) => page.close()));
});

// A signed-out device with two workspaces, 工作 current, showing "我" on a
// note's route so that a return to "/" shows.
async function renderMePage() {
  // An empty keyring: nobody has signed in on this device.
  const page = await openTestPage({ commands: { "plugin:keyring|get": () => null } });
  pages.push(page);
  const store = await page.load<LocalStoreModule>("store/localStore");
  await store.addWorkspace({ id: "w-work", name: "工作", createdAt: 1, updatedAt: 1 });
  await store.addWorkspace({ id: "w-home", name: "生活", createdAt: 2, updatedAt: 2 });
  const { MePage } = await page.load<MePageModule>("navigation/MePage");
  const { AuthProvider } = await page.load<AuthProviderModule>("accounts/AuthProvider");
  const { AppContext } = await page.load<AppContextModule>("shell/app/appContext");
  const { ToastProvider } = await page.load<ToastModule>("shell/toast/ToastProvider");
  const { ConfirmProvider } = await page.load<ConfirmModule>("shell/dialog/ConfirmProvider");
  const list = await page.load<WorkspaceListModule>("store/workspaceList");
  const layout = { mobileTab: "me" as const, setMobileTab: vi.fn(), openAuth: vi.fn(), openSettings: vi.fn(), openConflicts: vi.fn() };
  const seen = { path: "" };

  function App({ children }: { children: ReactNode }) {
    const workspaces = useSyncExternalStore(list.subscribeWorkspaceList, list.workspaceList);
    const [currentWorkspaceId, setCurrentWorkspaceId] = useState<string | null>("w-work");
    const value = { currentWorkspaceId, setCurrentWorkspaceId, workspaces, isOnline: true, refreshWorkspaces: () => store.reloadWorkspaces() };
    return <AppContext.Provider value={value as never}>{children}</AppContext.Provider>;
  }
  function Where() {
    seen.path = useLocation().pathname;
    return null;
  }
  render(
    <MemoryRouter initialEntries={["/chat/x"]}>
      <ToastProvider>
        <ConfirmProvider>
          <AuthProvider>
            <App>
              <Where />
              <Routes>
                <Route path="*" element={<MePage layout={layout} />} />
              </Routes>
            </App>
          </AuthProvider>
        </ConfirmProvider>
      </ToastProvider>
    </MemoryRouter>,
  );
  const database = await (await page.load<DatabaseModule>("store/database")).getDatabase();
  return { page, store, layout, database, path: () => seen.path };
}

async function deleteCurrentWorkspace() {
  fireEvent.click(await screen.findByRole("button", { name: /删除当前空间/ }));
  const dialog = await screen.findByRole("dialog");
  expect(dialog.textContent).toContain("将同时删除其下所有聊天和笔记，此操作不可恢复。");
  fireEvent.click(within(dialog).getByRole("button", { name: "删除" }));
}

const workspaceRows = () => ["工作", "生活"].filter((name) => screen.queryByRole("button", { name: new RegExp(`^${name}`) }));

describe("MePage", () => {
  it("deletes the current workspace after asking and returns to the home page", async () => {
    const view = await renderMePage();
    await waitFor(() => expect(workspaceRows()).toEqual(["工作", "生活"]));
    await deleteCurrentWorkspace();
    await waitFor(() => expect(workspaceRows()).toEqual(["生活"]));
    await waitFor(() => expect(view.path()).toBe("/"));
    // With one workspace left nothing offers deleting it.
    expect(screen.queryByRole("button", { name: /删除当前空间/ })).toBeNull();
  });

  it("makes a new workspace current and closes the note open before", async () => {
    const view = await renderMePage();
    await waitFor(() => expect(workspaceRows()).toEqual(["工作", "生活"]));
    fireEvent.click(screen.getByRole("button", { name: /新建工作空间/ }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByPlaceholderText("工作空间名称"), { target: { value: "  旅行  " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "确定" }));
    const row = await screen.findByRole("button", { name: /^旅行/ });
    await waitFor(() => expect(row.querySelector(".text-sky-600")).not.toBeNull());
    expect(screen.getByRole("button", { name: /^工作/ }).querySelector(".text-sky-600")).toBeNull();
    await waitFor(() => expect(view.path()).toBe("/"));
    expect((await view.store.getWorkspaces()).map((workspace) => workspace.name).sort()).toEqual(["工作", "旅行", "生活"]);
  });

  it("logs a failed deletion and keeps the list and the page as they were", async () => {
    const view = await renderMePage();
    await waitFor(() => expect(workspaceRows()).toEqual(["工作", "生活"]));
    await view.database.execAsync(
      "CREATE TRIGGER refuse_workspace_delete BEFORE UPDATE OF deletedAt ON workspaces BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;",
    );
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await deleteCurrentWorkspace();
    await waitFor(() => expect(logged).toHaveBeenCalledWith("删除工作空间失败:", expect.anything()));
    expect(String(logged.mock.calls.find((call) => call[0] === "删除工作空间失败:")?.[1])).toContain("database or disk is full");
    expect(workspaceRows()).toEqual(["工作", "生活"]);
    expect(view.path()).toBe("/chat/x");
    expect((await view.store.getWorkspaces()).map((workspace) => workspace.name).sort()).toEqual(["工作", "生活"]);
  });

  it("signed out, shows the sync state and asks to sign in from the 云同步 row", async () => {
    const view = await renderMePage();
    const row = await screen.findByRole("button", { name: /云同步/ });
    expect(row.textContent).toContain("未登录 · 仅本地保存");
    expect(row.title).toBe("登录后开启云同步");
    fireEvent.click(row);
    expect(view.layout.openAuth).toHaveBeenCalledOnce();
  });
});
