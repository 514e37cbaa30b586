// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { openSyncDevice, type SyncDevice } from "../testing/syncDevice";
import { setupSyncTestServer } from "../sync/testing/syncTestServer";
import type { AccountSync } from "../sync/accountSync";

type AuthProviderModule = typeof import("./AuthProvider");
type AuthContextModule = typeof import("./authContext");
type LoginDialogModule = typeof import("./LoginDialog");
type AccountRowModule = typeof import("./AccountRow");
type ToastModule = typeof import("../shell/toast/ToastProvider");
type AccountSyncModule = typeof import("../sync/accountSync");
type ApiFetchModule = typeof import("../sync/api/apiFetch");

const sync = setupSyncTestServer();
let userCount = 0;
const nextUser = () => `person_${++userCount}`;

// Unmounted before the fixture closes the devices.
afterEach(cleanup);

// The account views of one device, rendered from the device's own modules.
async function renderAccounts(device: SyncDevice, engine?: Partial<AccountSync>) {
  const { AuthProvider } = await device.load<AuthProviderModule>("accounts/AuthProvider");
  const { useAuth } = await device.load<AuthContextModule>("accounts/authContext");
  const { LoginDialog } = await device.load<LoginDialogModule>("accounts/LoginDialog");
  const { AccountRow } = await device.load<AccountRowModule>("accounts/AccountRow");
  const { ToastProvider } = await device.load<ToastModule>("shell/toast/ToastProvider");
  if (engine) {
    const { registerAccountSync } = await device.load<AccountSyncModule>("sync/accountSync");
    registerAccountSync({
      adoptAccount: async () => "first",
      unsyncedSummary: async () => ({ pendingCount: 0, quarantinedCount: 0 }),
      localWorkspaceCount: async () => 0,
      sync: async () => {},
      startStream: () => {},
      resetSyncState: async () => {},
      ...engine,
    });
  }
  const state: { auth: ReturnType<typeof useAuth> | null } = { auth: null };
  function Probe() {
    state.auth = useAuth();
    return <p data-testid="who">{state.auth.isAuthenticating ? "restoring" : (state.auth.user?.username ?? "signed out")}</p>;
  }
  const onClose = vi.fn();
  const Frame = ({ children }: { children: ReactNode }) => (
    <ToastProvider>
      <AuthProvider>{children}</AuthProvider>
    </ToastProvider>
  );
  render(
    <Frame>
      <Probe />
      <AccountRow onOpenAuth={() => {}} />
      <LoginDialog open onClose={onClose} />
    </Frame>,
  );
  return { state, onClose, who: () => screen.getByTestId("who").textContent };
}

async function device(): Promise<SyncDevice> {
  return sync.track(await openSyncDevice(sync.server));
}

function type(label: string, value: string) {
  fireEvent.change(screen.getByPlaceholderText(label), { target: { value } });
}

describe("the account state", { timeout: 30_000 }, () => {
  it("restores the last run's sign-in from the keyring, and turns signed out the moment a refresh is refused", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const phone = await device();
    const account = await sync.server.createUser(nextUser());
    phone.signIn(account);
    const { who } = await renderAccounts(phone);
    expect(who()).toBe("restoring");
    await waitFor(() => expect(who()).toBe(account.user.username));
    expect(screen.getByTestId("account-row").textContent).toContain("云同步已开启");

    await sync.server.control("POST", "/tokens/expire", { user: account.user.id });
    await sync.server.control("POST", "/faults", { method: "POST", path: "/v3/auth/refresh", kind: "status", status: 401 });
    const { apiFetch } = await phone.load<ApiFetchModule>("sync/api/apiFetch");
    await act(async () => {
      await expect(apiFetch("/v3/auth/me")).rejects.toThrow("认证已过期，请重新登录");
    });
    expect(who()).toBe("signed out");
    expect(screen.getByTestId("account-row").textContent).toContain("登录 / 注册");
  });

  it("stays signed out but keeps the tokens when the restore fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const phone = await device();
    const account = await sync.server.createUser(nextUser());
    phone.signIn(account);
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/auth/me", kind: "status", status: 503 });
    const { who } = await renderAccounts(phone);
    await waitFor(() => expect(who()).toBe("signed out"));
    expect(phone.accessToken()).toBe(account.accessToken);
  });
});

describe("the sign-in dialog", { timeout: 30_000 }, () => {
  it.each([
    ["ab", "password-1", "用户名需为 3–32 位字母、数字或下划线"],
    ["al-ice", "password-1", "用户名需为 3–32 位字母、数字或下划线"],
    ["alice", "1234567", "密码至少 8 位"],
  ])("refuses %s / %s before sending anything", async (username, password, message) => {
    const phone = await device();
    await renderAccounts(phone);
    const since = await lastRequestSeq(sync.server);
    type("用户名", username);
    type("密码", password);
    fireEvent.click(screen.getByRole("button", { name: "登录" }));
    expect(await screen.findByText(message)).toBeTruthy();
    expect(await requestsSince(sync.server, since)).toEqual([]);
  });

  it("registers, trimming the name, and tells how many local workspaces now belong to the account", async () => {
    const phone = await device();
    const { who, onClose } = await renderAccounts(phone, { localWorkspaceCount: async () => 2 });
    fireEvent.click(screen.getByRole("button", { name: "没有账号？去注册" }));
    expect(screen.getByText("注册 Tarnwick")).toBeTruthy();
    const name = nextUser();
    type("用户名", `  ${name} `);
    type("密码", "password-1");
    fireEvent.click(screen.getByRole("button", { name: "注册" }));
    expect(await screen.findByText("已把本机的 2 个工作空间同步到该账号")).toBeTruthy();
    expect(who()).toBe(name);
    expect(onClose).toHaveBeenCalled();
    expect((screen.getByPlaceholderText("用户名") as HTMLInputElement).value).toBe("");
    expect(phone.accessToken()).toEqual(expect.any(String));
  });

  it("asks before discarding another account's unsent changes, storing no token until the user agrees", async () => {
    const phone = await device();
    const account = await sync.server.createUser(nextUser());
    const adoptAccount = vi.fn(async (_: string, discardLocal: boolean) => (discardLocal ? ("switched" as const) : ("needs-decision" as const)));
    const resetSyncState = vi.fn(async () => {});
    const { who } = await renderAccounts(phone, {
      adoptAccount,
      unsyncedSummary: async () => ({ pendingCount: 2, quarantinedCount: 1 }),
      resetSyncState,
    });
    await waitFor(() => expect(who()).toBe("signed out"));
    type("用户名", account.user.username ?? "");
    type("密码", "password-1234");
    fireEvent.submit(screen.getByTestId("login-dialog"));
    expect(await screen.findByText("切换账号会丢弃本机数据")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "切换账号会丢弃本机数据" }).textContent).toContain("其中还有3项改动没能上传");
    expect(phone.accessToken()).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "丢弃并登录" }));
    expect(await screen.findByText("已切换账号")).toBeTruthy();
    expect(adoptAccount.mock.calls.map(([userId, discard]) => [userId, discard])).toEqual([
      [account.user.id, false],
      [account.user.id, true],
    ]);
    expect(who()).toBe(account.user.username);

    fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
    await waitFor(() => expect(who()).toBe("signed out"));
    await waitFor(() => expect(resetSyncState).toHaveBeenCalledTimes(1));
    expect(phone.accessToken()).toBeNull();
  });

  it("shows the server's refusal of a wrong password", async () => {
    const phone = await device();
    const account = await sync.server.createUser(nextUser());
    await renderAccounts(phone);
    type("用户名", account.user.username ?? "");
    type("密码", "wrong-password");
    fireEvent.click(screen.getByRole("button", { name: "登录" }));
    expect(await screen.findByText("用户名或密码错误")).toBeTruthy();
    expect(phone.accessToken()).toBeNull();
  });
});
