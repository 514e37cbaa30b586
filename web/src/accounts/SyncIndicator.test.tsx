// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import type { AppValue } from "../shell/app/appContext";
import type { EngineDevice } from "../sync/testing/engineDevice";
import { setupSyncTestServer } from "../sync/testing/syncTestServer";

type IndicatorModule = typeof import("./SyncIndicator");
type AuthProviderModule = typeof import("./AuthProvider");
type AppContextModule = typeof import("../shell/app/appContext");
type ConfirmModule = typeof import("../shell/dialog/ConfirmProvider");
type ToastModule = typeof import("../shell/toast/ToastProvider");

const sync = setupSyncTestServer();
let userCount = 0;

// Unmounted before the fixture closes the devices.
afterEach(cleanup);

const device = () => sync.device(`indicator_${++userCount}`);

async function addNote(phone: EngineDevice) {
  const workspaceId = `ws-${userCount}`;
  const noteId = `note-${userCount}`;
  await phone.store.addWorkspace({ id: workspaceId, name: "空间", createdAt: 1000, updatedAt: 1000 });
  await phone.store.addChat({ id: noteId, workspaceId, title: "笔记", createdAt: 1000, updatedAt: 1000 } as never);
  return noteId;
}

// The indicator of the device as the sidebar shows it, from the device's own modules.
async function showIndicator(phone: EngineDevice, isOnline: boolean) {
  const { SyncIndicator } = await phone.load<IndicatorModule>("accounts/SyncIndicator");
  const { AuthProvider } = await phone.load<AuthProviderModule>("accounts/AuthProvider");
  const { AppContext } = await phone.load<AppContextModule>("shell/app/appContext");
  const { ConfirmProvider } = await phone.load<ConfirmModule>("shell/dialog/ConfirmProvider");
  const { ToastProvider } = await phone.load<ToastModule>("shell/toast/ToastProvider");
  render(
    <AppContext.Provider value={{ isOnline } as AppValue}>
      <ToastProvider>
        <ConfirmProvider>
          <AuthProvider>
            <SyncIndicator />
          </AuthProvider>
        </ConfirmProvider>
      </ToastProvider>
    </AppContext.Provider>,
  );
  return screen.getByTestId("sync-indicator") as HTMLButtonElement;
}

const iconOf = (button: HTMLElement) => button.querySelector("svg")!.getAttribute("class") ?? "";

type Setup = (phone: EngineDevice) => Promise<unknown>;

const signedOut: Setup = async (phone) => {
  phone.signOut();
  await phone.tokens.reloadTokens();
};
const quarantined: Setup = async (phone) => {
  const noteId = await addNote(phone);
  await phone.engine.sync();
  await phone.store.updateChat(noteId, { title: "又改" } as never);
  await phone.run("UPDATE sync_outbox_v2 SET quarantined = 1, lastError = 'SCHEMA_VIOLATION · HTTP 400'");
};
const failed: Setup = (phone) =>
  phone.run("INSERT INTO sync_state (key, value) VALUES ('lastError', ?)", [JSON.stringify({ code: "INTERNAL", message: "HTTP 500", at: 1 })]);
const nothing: Setup = async () => {};

describe("the sync indicator", () => {
  it.each<[string, Setup, boolean, string, string, string, RegExp]>([
    ["signed out", signedOut, true, "未登录 · 仅本地保存", "登录后开启云同步", "lucide-cloud text-neutral-400", /text-neutral-600/],
    ["offline", nothing, false, "离线 · 联网后同步", "点击立即同步", "lucide-cloud-off text-amber-500", /text-neutral-600/],
    ["a quarantined change", quarantined, true, "1 项未上传", "查看同步问题", "lucide-triangle-alert text-amber-500", /text-amber-600/],
    ["a failed run", failed, true, "同步失败 · 点击查看", "查看同步问题", "lucide-triangle-alert text-rose-500", /text-rose-600/],
    ["two changes waiting", addNote, true, "2 项待同步", "点击立即同步", "lucide-cloud text-amber-500", /text-neutral-600/],
    ["everything sent", nothing, true, "已同步", "点击立即同步", "lucide-cloud text-emerald-500", /text-neutral-600/],
  ])("%s", async (_name, setup, isOnline, label, title, icon, textColour) => {
    const phone = await device();
    await setup(phone);
    const button = await showIndicator(phone, isOnline);
    await waitFor(() => expect(button.textContent).toBe(label));
    expect(button.title).toBe(title);
    expect(button.disabled).toBe(setup === signedOut);
    expect(iconOf(button)).toContain(icon);
    expect(button.querySelector("span")!.className).toMatch(textColour);
  });

  it("a click syncs at once while nothing is wrong, and opens the status dialog once something is", async () => {
    const phone = await device();
    await addNote(phone);
    const button = await showIndicator(phone, true);
    await waitFor(() => expect(button.textContent).toBe("2 项待同步"));
    const since = await lastRequestSeq(sync.server);
    fireEvent.click(button);
    await waitFor(() => expect(button.textContent).toBe("已同步"), { timeout: 5000 });
    expect((await requestsSince(sync.server, since)).map((entry) => entry.path)).toContain("/v3/sync/push");
    expect(screen.queryByText("同步状态")).toBeNull();

    await failed(phone);
    await phone.engine.persistFailure();
    phone.engine.notify();
    await waitFor(() => expect(button.textContent).toBe("同步失败 · 点击查看"));
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByText("同步状态")).toBeTruthy());
    expect(screen.getByText("服务器处理出错，稍后会自动重试。")).toBeTruthy();
  });
});
