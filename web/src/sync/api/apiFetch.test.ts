import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { startSyncServer, type SyncServerProcess } from "../../../test-fixtures/sync-server/startSyncServer.js";
import { lastRequestSeq, requestsSince } from "../../testing/requestLog";
import { openSyncDevice, type SyncDevice } from "../../testing/syncDevice";

type ApiFetchModule = typeof import("./apiFetch");
type TokenStoreModule = typeof import("./tokenStore");
type AuthRequestsModule = typeof import("./authRequests");
type HttpErrorsModule = typeof import("./httpErrors");

// A device with the API client's modules loaded into it.
interface Device {
  sync: SyncDevice;
  keyring: Map<string, string> | null;
  api: ApiFetchModule;
  tokens: TokenStoreModule;
  auth: AuthRequestsModule;
  errors: HttpErrorsModule;
}

let server: SyncServerProcess;
const devices: SyncDevice[] = [];

beforeAll(async () => {
  server = await startSyncServer();
});
afterAll(async () => {
  await server.stop();
});
afterEach(async () => {
  await server.control("DELETE", "/faults");
  await Promise.all(devices.splice(0).map((device) => device.close()));
  vi.restoreAllMocks();
});

async function device(options?: { keyring?: boolean }): Promise<Device> {
  const sync = await openSyncDevice(server, options);
  devices.push(sync);
  return {
    sync,
    keyring: sync.keyring,
    api: await sync.load<ApiFetchModule>("sync/api/apiFetch"),
    tokens: await sync.load<TokenStoreModule>("sync/api/tokenStore"),
    auth: await sync.load<AuthRequestsModule>("sync/api/authRequests"),
    errors: await sync.load<HttpErrorsModule>("sync/api/httpErrors"),
  };
}

let userCount = 0;
const nextUser = () => `user_${++userCount}`;

// Signs the device in as a new user, as a sign-in stores the tokens.
async function signIn(phone: Device) {
  const account = await server.createUser(nextUser());
  await phone.tokens.setRefreshToken(account.refreshToken);
  await phone.tokens.setAccessToken(account.accessToken);
  return account;
}

async function fault(spec: Record<string, unknown>) {
  await server.control("POST", "/faults", spec);
}

describe("apiFetch paths and headers", { timeout: 30_000 }, () => {
  it("puts /v3 in front, names the protocol, adds the token and the device id, and never an Origin", async () => {
    const phone = await device();
    await signIn(phone);
    const since = await lastRequestSeq(server);
    const cases: [string, string, string][] = [
      ["auth/me", "/v3/auth/me", "3"],
      ["/auth/me", "/v3/auth/me", "3"],
      ["/v3/auth/me", "/v3/auth/me", "3"],
      ["/v2/auth/me", "/v2/auth/me", "2"],
    ];
    for (const [path] of cases) await phone.api.apiFetch(path, { withDevice: true }).catch(() => {});
    const log = await requestsSince(server, since);
    expect(log.map((entry) => [entry.path, entry.protocol, entry.authorized, entry.origin])).toEqual(
      cases.map(([, sent, protocol]) => [sent, protocol, true, null]),
    );
    expect(new Set(log.map((entry) => entry.deviceId)).size).toBe(1);
    expect(log[0].deviceId).toBe(phone.sync.deviceId);
  });

  it("signed out, sends the public paths without a token and refuses the others unsent", async () => {
    const phone = await device();
    const since = await lastRequestSeq(server);
    await expect(phone.auth.loginWithPasswordRequest("nobody_here", "password-1")).rejects.toMatchObject({
      name: "HttpError",
      status: 401,
      code: "INVALID_CREDENTIALS",
      message: "用户名或密码错误",
    });
    const refused = phone.api.apiFetch("/v3/auth/me");
    await expect(refused).rejects.toBeInstanceOf(phone.errors.NotSignedInError);
    await expect(refused).rejects.toThrow("未登录，不发起请求：/v3/auth/me");
    const log = await requestsSince(server, since);
    expect(log.map((entry) => [entry.path, entry.authorized])).toEqual([["/v3/auth/login", false]]);
  });
});

describe("apiFetch and an expired access token", { timeout: 30_000 }, () => {
  it("renews it once for two calls that fail together, and retries both", async () => {
    const phone = await device();
    const { user } = await signIn(phone);
    await server.control("POST", "/tokens/expire", { user: user.id });
    const since = await lastRequestSeq(server);
    const [first, second] = await Promise.all([phone.auth.fetchMe(), phone.auth.fetchMe()]);
    expect([first.id, second.id]).toEqual([user.id, user.id]);
    const log = await requestsSince(server, since);
    expect(log.filter((entry) => entry.path === "/v3/auth/refresh")).toHaveLength(1);
    expect(log.filter((entry) => entry.path === "/v3/auth/me").map((entry) => entry.status).sort()).toEqual([200, 200, 401, 401]);
    // The rotated pair is what the keyring holds now.
    expect(phone.keyring?.get("tarnwick.access_token")).toBe(await phone.tokens.getAccessToken());
    expect(phone.keyring?.get("tarnwick.refresh_token")).not.toBe(undefined);
  });

  it("gives the server's answer when the retry is refused too, refreshing once and keeping the tokens", async () => {
    const phone = await device();
    await signIn(phone);
    await fault({ method: "GET", path: "/v3/auth/me", kind: "status", status: 401, message: "令牌无效", times: 2 });
    const since = await lastRequestSeq(server);
    await expect(phone.auth.fetchMe()).rejects.toMatchObject({ name: "HttpError", status: 401, message: "令牌无效" });
    const log = await requestsSince(server, since);
    expect(log.map((entry) => entry.path)).toEqual(["/v3/auth/me", "/v3/auth/refresh", "/v3/auth/me"]);
    expect(await phone.tokens.getAccessToken()).not.toBeNull();
  });

  it.each([
    ["refused", { method: "POST", path: "/v3/auth/refresh", kind: "status", status: 401 }],
    ["met by a server that dies", { method: "POST", path: "/v3/auth/refresh", kind: "exit-after-commit" }],
  ])("ends the sign-in when the refresh is %s", async (_, refreshFault) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const phone = await device();
    const { user } = await signIn(phone);
    const signedOut = vi.fn();
    phone.tokens.subscribeAccessToken(signedOut);
    await server.control("POST", "/tokens/expire", { user: user.id });
    await fault(refreshFault);
    await expect(phone.auth.fetchMe()).rejects.toMatchObject({ name: "HttpError", status: 401, message: "认证已过期，请重新登录", body: undefined });
    expect(signedOut).toHaveBeenLastCalledWith(null);
    expect(await phone.tokens.getAccessToken()).toBeNull();
    expect(phone.keyring?.size).toBe(0);
    await expect(phone.auth.fetchMe()).rejects.toBeInstanceOf(phone.errors.NotSignedInError);
    if (refreshFault.kind === "exit-after-commit") await server.restart();
  });

  it("lets a second page that waited for the refresh use the first page's token", async () => {
    const phone = await device();
    const { user } = await signIn(phone);
    await server.control("POST", "/tokens/expire", { user: user.id });
    const expired = await phone.tokens.getAccessToken();
    expect(await phone.api.apiFetch("/v3/auth/me")).toMatchObject({ id: user.id });
    const since = await lastRequestSeq(server);
    // A refresh asked with the token that already failed finds the newer one.
    const { refreshAccessToken } = await phone.sync.load<typeof import("./refreshAccessToken")>("sync/api/refreshAccessToken");
    expect(await refreshAccessToken(expired)).toBe(true);
    expect(await requestsSince(server, since)).toEqual([]);
  });
});

describe("apiFetch error answers", { timeout: 30_000 }, () => {
  it("reads the wait of a 429 only from a positive number of seconds", async () => {
    const phone = await device();
    await signIn(phone);
    const cases: [Record<string, unknown>, number | undefined][] = [
      [{ status: 429, retryAfter: 120 }, 120],
      [{ status: 429, retryAfter: "Wed, 21 Oct 2026 07:28:00 GMT" }, undefined],
      [{ status: 429, retryAfter: 0 }, undefined],
      [{ status: 503, retryAfter: 120 }, undefined],
    ];
    for (const [answer, seconds] of cases) {
      await fault({ method: "GET", path: "/v3/auth/me", kind: "status", ...answer });
      const error = await phone.auth.fetchMe().catch((caught: unknown) => caught);
      expect(error, JSON.stringify(answer)).toBeInstanceOf(phone.errors.HttpError);
      expect((error as InstanceType<typeof phone.errors.HttpError>).retryAfterSeconds, JSON.stringify(answer)).toBe(seconds);
    }
  });

  it("keeps an enveloped 404 ordinary, and stops every /v3 call of the page after one without an envelope", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const phone = await device();
    await signIn(phone);
    await expect(phone.api.apiFetch("/v3/no/such/route")).rejects.toMatchObject({ status: 404, code: expect.any(String) });
    await fault({ method: "GET", path: "/v3/sync/pull", kind: "html-404" });
    await expect(phone.api.apiFetch("sync/pull")).rejects.toMatchObject({ name: "HttpError", status: 404, body: undefined, message: "HTTP 404" });
    const since = await lastRequestSeq(server);
    const next = phone.auth.loginWithPasswordRequest("someone", "password-1");
    await expect(next).rejects.toBeInstanceOf(phone.errors.RouteUnavailableError);
    await expect(next).rejects.toThrow("服务端没有该端点，已停用：/v3/auth/login（首个 404：/v3/sync/pull）");
    expect(await requestsSince(server, since)).toEqual([]);
    // Another page (a reload) has the routes again.
    const reloaded = await device();
    await expect(reloaded.auth.loginWithPasswordRequest("someone", "password-1")).rejects.toMatchObject({ status: 401 });
  });

  it.each([
    ["not JSON", "<html>maintenance</html>", "不是 JSON"],
    ["without an access token", JSON.stringify({ refreshToken: "r", user: { id: "u" } }), "缺少访问令牌"],
    ["without a refresh token", JSON.stringify({ accessToken: "a", user: { id: "u" } }), "缺少刷新令牌"],
    ["without a user id", JSON.stringify({ accessToken: "a", refreshToken: "r", user: { username: "x" } }), "缺少用户 ID"],
  ])("refuses a sign-in answer %s and stores nothing", async (_, body, reason) => {
    const phone = await device();
    await fault({ method: "POST", path: "/v3/auth/login", kind: "raw", body });
    const answer = phone.auth.loginWithPasswordRequest("someone", "password-1");
    await expect(answer).rejects.toMatchObject({ name: "InvalidAnswerError", code: "INVALID_ANSWER" });
    await expect(answer).rejects.toThrow(reason);
    expect(await phone.tokens.getAccessToken()).toBeNull();
    expect(phone.keyring?.size).toBe(0);
  });
});

describe("the token store", { timeout: 30_000 }, () => {
  it("keeps the tokens in the keyring, never in web storage, and finds them again after a reload", async () => {
    const phone = await device();
    await signIn(phone);
    expect(phone.keyring?.get("tarnwick.access_token")).toEqual(expect.any(String));
    const storage = phone.sync.page.storage.local;
    for (let i = 0; i < storage.length; i++) {
      expect(storage.getItem(storage.key(i) ?? "")).not.toContain(phone.keyring?.get("tarnwick.access_token"));
    }

    const reloaded = await device();
    for (const [name, secret] of phone.keyring ?? []) reloaded.keyring?.set(name, secret);
    expect(reloaded.tokens.peekAccessToken()).toBeNull();
    expect(await reloaded.tokens.getAccessToken()).toBe(phone.keyring?.get("tarnwick.access_token"));
    expect(reloaded.tokens.peekAccessToken()).toBe(phone.keyring?.get("tarnwick.access_token"));
  });

  it("without a keyring keeps the sign-in in memory for the run", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const phone = await device({ keyring: false });
    const { user } = await signIn(phone);
    expect((await phone.auth.fetchMe()).id).toBe(user.id);
    await phone.tokens.clearTokens();
    expect(await phone.tokens.getAccessToken()).toBeNull();
  });
});
