import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSyncServer, type SyncServerProcess } from "./startSyncServer.js";

let server: SyncServerProcess;

beforeAll(async () => {
  server = await startSyncServer();
});

afterAll(async () => {
  await server.stop();
});

describe("sign-in endpoints", () => {
  it("registers, signs in, answers the user and refuses what it must", async () => {
    const registered = await server.api("POST", "/v3/auth/register", { body: { username: "alice_1", password: "secret-pass" } });
    expect(registered.status).toBe(200);
    expect(registered.json).toMatchObject({
      accessToken: expect.any(String),
      refreshToken: expect.any(String),
      user: { id: expect.any(String), username: "alice_1" },
    });

    const cases: { body: unknown; status: number; code: string }[] = [
      { body: { username: "alice_1", password: "secret-pass" }, status: 409, code: "USERNAME_TAKEN" },
      { body: { username: "al", password: "secret-pass" }, status: 400, code: "SCHEMA_VIOLATION" },
      { body: { username: "al-ice", password: "secret-pass" }, status: 400, code: "SCHEMA_VIOLATION" },
      { body: { username: "bob_1", password: "1234567" }, status: 400, code: "SCHEMA_VIOLATION" },
      { body: { username: "bob_1" }, status: 400, code: "SCHEMA_VIOLATION" },
      { body: { username: 7, password: "secret-pass" }, status: 400, code: "SCHEMA_VIOLATION" },
    ];
    for (const { body, status, code } of cases) {
      const answer = await server.api("POST", "/v3/auth/register", { body });
      expect([answer.status, answer.json?.error?.code], JSON.stringify(body)).toEqual([status, code]);
      expect(answer.json.error.message).toEqual(expect.any(String));
    }

    const login = await server.api("POST", "/v3/auth/login", { body: { username: "alice_1", password: "secret-pass" } });
    expect(login.json.user.id).toBe(registered.json.user.id);
    const wrong = await server.api("POST", "/v3/auth/login", { body: { username: "alice_1", password: "wrong-pass" } });
    expect([wrong.status, wrong.json.error.code]).toEqual([401, "INVALID_CREDENTIALS"]);
    expect(wrong.json.error.message).toBe("用户名或密码错误");

    const me = await server.api("GET", "/v3/auth/me", { token: login.json.accessToken });
    expect(me.json).toMatchObject({ id: registered.json.user.id, username: "alice_1" });
    expect((await server.api("GET", "/v3/auth/me")).json.error.code).toBe("UNAUTHENTICATED");
    expect((await server.api("GET", "/v3/auth/me", { token: "at_forged" })).status).toBe(401);

    const users = await server.control("GET", "/users");
    expect(users.users.map((user: { username: string }) => user.username)).toContain("alice_1");
    expect(JSON.stringify(await server.control("GET", "/state"))).not.toContain("secret-pass");
  });

  it("signs in by SMS code once, creating the user on first use", async () => {
    expect((await server.api("POST", "/v3/auth/sms/send", { body: { phone: "12" } })).json.error.code).toBe("SCHEMA_VIOLATION");
    expect((await server.api("POST", "/v3/auth/sms/send", { body: { phone: "+8613800000000" } })).status).toBe(200);
    const { code } = await server.control("GET", "/sms/%2B8613800000000");
    const wrongCode = code === "000000" ? "111111" : "000000";
    const refused = await server.api("POST", "/v3/auth/sms/verify", { body: { phone: "+8613800000000", code: wrongCode } });
    expect([refused.status, refused.json.error.code]).toEqual([401, "SMS_CODE_INVALID"]);

    const verified = await server.api("POST", "/v3/auth/sms/verify", { body: { phone: "+8613800000000", code } });
    expect(verified.json.user).toMatchObject({ phone: "+8613800000000", username: null });
    const reused = await server.api("POST", "/v3/auth/sms/verify", { body: { phone: "+8613800000000", code } });
    expect(reused.status).toBe(401);

    await server.api("POST", "/v3/auth/sms/send", { body: { phone: "+8613800000000" } });
    const again = await server.control("GET", "/sms/%2B8613800000000");
    const second = await server.api("POST", "/v3/auth/sms/verify", { body: { phone: "+8613800000000", code: again.code } });
    expect(second.json.user.id).toBe(verified.json.user.id);
  });

  it("rotates refresh tokens and refuses a used one", async () => {
    const { refreshToken } = await server.createUser("carol_1");
    const first = await server.api("POST", "/v3/auth/refresh", { body: { refreshToken } });
    expect(first.status).toBe(200);
    expect(first.json.refreshToken).not.toBe(refreshToken);
    const replay = await server.api("POST", "/v3/auth/refresh", { body: { refreshToken } });
    expect([replay.status, replay.json.error.code]).toEqual([401, "REFRESH_TOKEN_INVALID"]);
    const next = await server.api("POST", "/v3/auth/refresh", { body: { refreshToken: first.json.refreshToken } });
    expect(next.status).toBe(200);
    expect((await server.api("GET", "/v3/auth/me", { token: next.json.accessToken })).json.username).toBe("carol_1");
  });

  it("registers the device for the signed-in user", async () => {
    const { accessToken } = await server.createUser("dave_1");
    const answer = await server.api("POST", "/v3/auth/device/register", {
      token: accessToken,
      body: { deviceId: "device-a", platform: "web", label: "Test agent" },
    });
    expect(answer.json).toMatchObject({ deviceId: "device-a", platform: "web", label: "Test agent" });
    const state = await server.control("GET", "/state");
    expect(state.devices).toContainEqual(expect.objectContaining({ deviceId: "device-a", platform: "web" }));
    const missing = await server.api("POST", "/v3/auth/device/register", { token: accessToken, body: { platform: "web" } });
    expect(missing.json.error).toMatchObject({ code: "SCHEMA_VIOLATION", details: { field: "deviceId" } });
  });
});

describe("access tokens and the clock", () => {
  it("expires an access token after the lifetime set, by the test clock", async () => {
    await server.control("PUT", "/settings", { accessTokenTtlMs: 60_000 });
    await server.control("POST", "/clock", { fixedMs: 1_900_000_000_000 });
    const { accessToken, refreshToken } = await server.createUser("erin_1");
    await server.control("POST", "/clock", { advanceMs: 59_000 });
    expect((await server.api("GET", "/v3/auth/me", { token: accessToken })).status).toBe(200);
    await server.control("POST", "/clock", { advanceMs: 1_000 });
    const expired = await server.api("GET", "/v3/auth/me", { token: accessToken });
    expect([expired.status, expired.json.error.code]).toEqual([401, "TOKEN_EXPIRED"]);
    const renewed = await server.api("POST", "/v3/auth/refresh", { body: { refreshToken } });
    expect((await server.api("GET", "/v3/auth/me", { token: renewed.json.accessToken })).status).toBe(200);

    await server.control("POST", "/tokens/expire", { user: "erin_1" });
    expect((await server.api("GET", "/v3/auth/me", { token: renewed.json.accessToken })).json.error.code).toBe("TOKEN_EXPIRED");

    const clock = await server.control("POST", "/clock", { fixedMs: null });
    expect(clock.fixed).toBe(false);
    await server.control("PUT", "/settings", { accessTokenTtlMs: 15 * 60 * 1000 });
  });

  it("refuses unknown settings and bad values", async () => {
    for (const body of [{ nothing: 1 }, { accessTokenTtlMs: "soon" }, { downloadSecret: 1 }]) {
      const answer = await server.api("PUT", "/control/settings", { body });
      expect(answer.json.error.code).toBe("SCHEMA_VIOLATION");
    }
  });
});

describe("the error envelope", () => {
  it("answers every failure with a code, unknown routes and bad bodies too", async () => {
    const { accessToken } = await server.createUser("frank_1");
    const cases: { method: string; path: string; body?: string; token?: string; status: number; code: string }[] = [
      { method: "GET", path: "/v3/no/such/route", token: accessToken, status: 404, code: "NOT_FOUND" },
      { method: "GET", path: "/nothing", status: 404, code: "NOT_FOUND" },
      { method: "DELETE", path: "/v3/auth/me", token: accessToken, status: 405, code: "METHOD_NOT_ALLOWED" },
      { method: "POST", path: "/v3/auth/login", body: "{not json", status: 400, code: "INVALID_JSON" },
      { method: "POST", path: "/v3/auth/login", body: "[1,2]", status: 400, code: "SCHEMA_VIOLATION" },
      { method: "POST", path: "/v3/auth/login", body: JSON.stringify({ username: "x".repeat(9_000_000) }), status: 413, code: "PAYLOAD_TOO_LARGE" },
    ];
    for (const { method, path, body, token, status, code } of cases) {
      const answer = await server.api(method, path, { body, token, headers: { "Content-Type": "application/json" } });
      expect([answer.status, answer.json?.error?.code], `${method} ${path}`).toEqual([status, code]);
      expect(answer.headers.get("access-control-allow-origin")).toBeNull();
    }
  });
});
