import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSyncServer, type SyncServerProcess } from "./startSyncServer.js";

let server: SyncServerProcess;
let token: string;

beforeAll(async () => {
  server = await startSyncServer();
  token = (await server.createUser("faulty")).accessToken;
});

afterAll(async () => {
  await server.stop();
});

async function me() {
  try {
    return await server.api("GET", "/v3/auth/me", { token });
  } catch (error) {
    return { status: 0, json: null, text: "", headers: new Headers(), error };
  }
}

async function userNames(): Promise<string[]> {
  const { users } = await server.control("GET", "/users");
  return users.map((user: { username: string }) => user.username);
}

describe("fault switches", () => {
  it("acts on exactly the next n matching requests, then serves normally", async () => {
    const cases: { fault: Record<string, unknown>; check: (answer: Awaited<ReturnType<typeof me>>) => void }[] = [
      {
        fault: { kind: "status", status: 503 },
        check: (answer) => expect([answer.status, answer.json.error.code]).toEqual([503, "INTERNAL"]),
      },
      {
        fault: { kind: "status", status: 409, code: "WORKSPACE_ALREADY_SHARED", message: "已共享", details: { workspaceId: "w" } },
        check: (answer) =>
          expect([answer.status, answer.json.error]).toEqual([409, { code: "WORKSPACE_ALREADY_SHARED", message: "已共享", details: { workspaceId: "w" } }]),
      },
      {
        fault: { kind: "status", status: 429, retryAfter: 120 },
        check: (answer) => {
          expect([answer.status, answer.json.error.code, answer.headers.get("retry-after")]).toEqual([429, "RATE_LIMITED", "120"]);
        },
      },
      {
        fault: { kind: "status", status: 429, retryAfter: "Wed, 21 Oct 2026 07:28:00 GMT" },
        check: (answer) => expect(answer.headers.get("retry-after")).toBe("Wed, 21 Oct 2026 07:28:00 GMT"),
      },
      { fault: { kind: "status", status: 401 }, check: (answer) => expect(answer.json.error.code).toBe("TOKEN_EXPIRED") },
      { fault: { kind: "status", status: 413 }, check: (answer) => expect(answer.json.error.code).toBe("BATCH_TOO_LARGE") },
      {
        fault: { kind: "html-404" },
        check: (answer) => {
          expect(answer.status).toBe(404);
          expect(answer.json).toBeNull();
          expect(answer.text).toContain("<h1>");
        },
      },
      {
        fault: { kind: "raw", body: "not json" },
        check: (answer) => expect([answer.status, answer.text]).toEqual([200, "not json"]),
      },
      { fault: { kind: "drop" }, check: (answer) => expect(answer.status).toBe(0) },
      { fault: { kind: "drop-mid-body" }, check: (answer) => expect(answer.status).toBe(0) },
    ];
    for (const { fault, check } of cases) {
      await server.control("POST", "/faults", { method: "GET", path: "/v3/auth/*", times: 2, ...fault });
      check(await me());
      check(await me());
      expect((await me()).status, JSON.stringify(fault)).toBe(200);
    }
    expect((await server.control("GET", "/faults")).faults).toEqual([]);
  });

  it("matches by method and path pattern only", async () => {
    await server.control("POST", "/faults", { method: "POST", path: "/v3/auth/me", kind: "status", status: 500 });
    expect((await me()).status).toBe(200);
    await server.control("DELETE", "/faults");
    await server.control("POST", "/faults", { path: "/v3/**", kind: "status", status: 500 });
    expect((await me()).status).toBe(500);
    const invalid = await server.api("POST", "/control/faults", { body: { path: "/v3/x", kind: "melt" } });
    expect(invalid.json.error.code).toBe("SCHEMA_VIOLATION");
  });

  it("delays a request by the time given", async () => {
    await server.control("POST", "/faults", { path: "/v3/auth/me", kind: "delay", ms: 300 });
    const started = performance.now();
    expect((await me()).status).toBe(200);
    expect(performance.now() - started).toBeGreaterThanOrEqual(290);
  });

  it("logs requests with their status, code and fault", async () => {
    const { requests: before } = await server.control("GET", "/requests");
    const since = before.at(-1)?.seq ?? 0;
    await server.control("POST", "/faults", { path: "/v3/auth/me", kind: "status", status: 502 });
    await me();
    await me();
    const { requests } = await server.control("GET", `/requests?since=${since}`);
    expect(requests.map((entry: { status: number; fault: string | null; code: string | null }) => [entry.status, entry.fault, entry.code])).toEqual([
      [502, "status", "INTERNAL"],
      [200, null, null],
    ]);
    expect(requests.map((entry: { protocol: string | null; authorized: boolean; origin: string | null }) => [entry.protocol, entry.authorized, entry.origin])).toEqual([
      [null, true, null],
      [null, true, null],
    ]);
    await server.api("GET", "/v3/auth/me", { headers: { "X-Sync-Protocol": "3", Origin: "tarnwick://localhost" } });
    const { requests: [unsigned] } = await server.control("GET", `/requests?since=${requests.at(-1).seq}`);
    expect([unsigned.protocol, unsigned.authorized, unsigned.origin]).toEqual(["3", false, "tarnwick://localhost"]);
  });

  it("keeps each request's body and content type only while logRequestBodies is on", async () => {
    const since = (await server.control("GET", "/requests")).requests.at(-1)?.seq ?? 0;
    const body = { username: "logged_body", password: "password-1" };
    await server.api("POST", "/v3/auth/register", { body });
    await server.control("PUT", "/settings", { logRequestBodies: 1 });
    try {
      await server.api("POST", "/v3/auth/login", { body });
      await me();
    } finally {
      await server.control("PUT", "/settings", { logRequestBodies: 0 });
    }
    const { requests } = await server.control("GET", `/requests?since=${since}`);
    const logged = requests.map((entry: { path: string; bodyBase64?: string; contentType?: string | null }) => [
      entry.path,
      entry.bodyBase64 === undefined ? undefined : Buffer.from(entry.bodyBase64, "base64").toString("utf8"),
      entry.contentType,
    ]);
    expect(logged).toEqual([
      ["/v3/auth/register", undefined, undefined],
      ["/v3/auth/login", JSON.stringify(body), expect.stringContaining("application/json")],
      ["/v3/auth/me", "", null],
    ]);
  });

  it("a write dropped before serving is absent; one dropped mid-answer or exited after commit is whole", async () => {
    await server.control("POST", "/faults", { path: "/v3/auth/register", kind: "drop" });
    await expect(server.api("POST", "/v3/auth/register", { body: { username: "dropped", password: "password-1" } })).rejects.toThrow();
    expect(await userNames()).not.toContain("dropped");

    await server.control("POST", "/faults", { path: "/v3/auth/register", kind: "drop-mid-body" });
    await expect(server.api("POST", "/v3/auth/register", { body: { username: "half_told", password: "password-1" } })).rejects.toThrow();
    expect(await userNames()).toContain("half_told");

    await server.control("POST", "/faults", { path: "/v3/auth/register", kind: "exit-after-commit" });
    await expect(server.api("POST", "/v3/auth/register", { body: { username: "committed", password: "password-1" } })).rejects.toThrow();
    expect((await server.exited).code).toBe(75);
    await server.restart();
    expect(await userNames()).toContain("committed");
    const login = await server.api("POST", "/v3/auth/login", { body: { username: "committed", password: "password-1" } });
    expect(login.status).toBe(200);
  });

  it("a kill while a request waits loses it whole, and the restart keeps the rest", async () => {
    await server.control("POST", "/faults", { path: "/v3/auth/register", kind: "delay", ms: 5_000 });
    const pending = server.api("POST", "/v3/auth/register", { body: { username: "killed", password: "password-1" } }).catch((error) => error);
    await new Promise((resolve) => setTimeout(resolve, 200));
    await server.restart();
    expect(await pending).toBeInstanceOf(Error);
    expect(await userNames()).not.toContain("killed");
    expect(await userNames()).toContain("faulty");
    token = (await server.control("POST", "/users/faulty/tokens")).accessToken;
    expect((await me()).status).toBe(200);
  });
});
