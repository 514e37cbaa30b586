import { randomUUID } from "node:crypto";
import { describe, expect, it } from "vitest";
import { upsert, workspaceRecord } from "../../../test-fixtures/sync-server/entityRecords";
import type { AuthResult } from "../../../test-fixtures/sync-server/startSyncServer.js";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";
import { lastRequestSeq, requestsSince } from "../../testing/requestLog";
import { openSyncDevice } from "../../testing/syncDevice";
import { readInvitation, readJoin, readMembers } from "./workspaceCalls";

type CallsModule = typeof import("./workspaceCalls");
type ErrorsModule = typeof import("./workspaceErrors");

describe("reading the server's answers", () => {
  it.each([
    [{ members: [{ userId: "u1", role: "owner" }, { userId: "u2", role: "editor" }] }, [["u1", "owner"], ["u2", "editor"]]],
    [{ members: [{ UserID: "u1", Role: "viewer" }] }, [["u1", "viewer"]]],
    [{ members: [{ userId: "u1", role: "admin" }, { userId: "u2" }] }, [["u1", "viewer"], ["u2", "viewer"]]],
    [{ members: [{ role: "owner" }, { userId: "" }, null, { userId: "u3", role: "editor" }] }, [["u3", "editor"]]],
    [{}, []],
    [null, []],
    [{ members: "many" }, []],
  ])("members of %o", (answer, expected) => {
    expect(readMembers(answer as Record<string, unknown>).map((member) => [member.userId, member.role])).toEqual(expected);
  });

  it.each([
    [{ token: "t", expiresAt: "2026-12-26T10:00:00.000Z" }, Date.parse("2026-12-26T10:00:00.000Z")],
    [{ token: "t" }, null],
    [{ token: "t", expiresAt: "next week" }, null],
    [{ token: "t", expiresAt: 12345 }, null],
  ])("invitation of %o expires at %s", (answer, expiresAt) => {
    expect(readInvitation(answer)).toEqual({ token: "t", expiresAt });
  });

  it.each([[{ expiresAt: "2026-12-26T10:00:00.000Z" }], [{ token: "" }], [null]])("an invitation answer %o without a token fails", (answer) => {
    expect(() => readInvitation(answer)).toThrow("服务端未返回邀请令牌");
  });

  it("reads a join, its role as for members, and refuses one without a workspace id", () => {
    expect(readJoin({ workspaceId: "w", role: "viewer" })).toEqual({ workspaceId: "w", role: "viewer" });
    expect(readJoin({ workspaceId: "w", Role: "editor", role: "admin" })).toEqual({ workspaceId: "w", role: "viewer" });
    expect(() => readJoin({ role: "editor" })).toThrow("加入成功但服务端未返回空间 ID");
  });
});

describe("collaboration calls against the sync server", () => {
  const sync = setupSyncTestServer();
  let count = 0;

  async function person() {
    const account = await sync.server.createUser(`person_${++count}`);
    const device = sync.track(await openSyncDevice(sync.server, { account }));
    return {
      account,
      device,
      calls: await device.load<CallsModule>("navigation/workspaces/workspaceCalls"),
      errors: await device.load<ErrorsModule>("navigation/workspaces/workspaceErrors"),
    };
  }

  async function workspaceOf(account: AuthResult) {
    const id = randomUUID();
    const answer = await sync.server.api("POST", "/v3/sync/push", {
      token: account.accessToken,
      deviceId: "seed",
      body: { deviceId: "seed", changes: [upsert("workspace", workspaceRecord(id))] },
    });
    expect(answer.status).toBe(200);
    return id;
  }

  async function failure(promise: Promise<unknown>, fallback?: string, errors?: ErrorsModule) {
    const error = await promise.then(
      () => null,
      (caught: unknown) => caught,
    );
    expect(error).not.toBeNull();
    return errors ? errors.workspaceErrorMessage(error, fallback) : error;
  }

  it("converts, invites, joins, lists and removes, each right enforced by the server", async () => {
    const a = await person();
    const b = await person();
    const c = await person();
    const workspaceId = await workspaceOf(a.account);

    expect(await failure(a.calls.createInvite(workspaceId, "viewer"), "生成邀请失败", a.errors)).toBe("个人空间需先转为共享空间才能邀请成员");
    await a.calls.convertToShared(workspaceId);
    expect(await failure(a.calls.convertToShared(workspaceId), "转换失败", a.errors)).toBe("该空间已经是共享空间");

    const invitation = await a.calls.createInvite(workspaceId, "viewer");
    expect(invitation.token.length).toBeGreaterThanOrEqual(22);
    expect(invitation.expiresAt! - Date.now()).toBeGreaterThan(6.9 * 24 * 3600_000);
    expect(await b.calls.joinWorkspace(`  ${invitation.token}`.trim())).toEqual({ workspaceId, role: "viewer" });
    expect(await failure(c.calls.joinWorkspace(invitation.token), "加入失败", c.errors)).toBe("邀请令牌无效、已被使用或已过期");

    expect(await b.calls.listMembers(workspaceId)).toEqual([
      { userId: a.account.user.id, role: "owner" },
      { userId: b.account.user.id, role: "viewer" },
    ]);
    expect(await failure(c.calls.listMembers(workspaceId), "读取成员列表失败", c.errors)).toMatch(/没有权限执行该操作/);
    expect(await failure(b.calls.createInvite(workspaceId, "editor"), "生成邀请失败", b.errors)).toBe(
      "没有权限执行该操作（仅空间所有者可邀请或移除成员）",
    );
    expect(await failure(b.calls.removeMember(workspaceId, a.account.user.id), "移除失败", b.errors)).toBe(
      "没有权限执行该操作（仅空间所有者可邀请或移除成员）",
    );

    await a.calls.removeMember(workspaceId, b.account.user.id);
    expect(await a.calls.listMembers(workspaceId)).toEqual([{ userId: a.account.user.id, role: "owner" }]);
    expect(await failure(a.calls.removeMember(workspaceId, b.account.user.id), "移除失败", a.errors)).toBe("该成员已不在空间中");
  });

  it("an invitation stops working once the clock has moved past its expiry", async () => {
    const a = await person();
    const c = await person();
    const workspaceId = await workspaceOf(a.account);
    await a.calls.convertToShared(workspaceId);
    const { token } = await a.calls.createInvite(workspaceId, "editor");
    await sync.server.control("POST", "/clock", { advanceMs: 8 * 24 * 3600_000 });
    try {
      expect(await failure(c.calls.joinWorkspace(token), "加入失败", c.errors)).toBe("邀请令牌无效、已被使用或已过期");
    } finally {
      await sync.server.control("POST", "/clock", { fixedMs: null });
    }
  });

  it("sends a user id as one path segment", async () => {
    const a = await person();
    const workspaceId = await workspaceOf(a.account);
    await a.calls.convertToShared(workspaceId);
    const since = await lastRequestSeq(sync.server);
    expect(await failure(a.calls.removeMember(workspaceId, "a/b?c#%"), "移除失败", a.errors)).toBe("该成员已不在空间中");
    const [request] = await requestsSince(sync.server, since);
    expect(request.path).toBe(`/v3/workspaces/${workspaceId}/members/a%2Fb%3Fc%23%25`);
    expect(request.deviceId).toBe(a.device.deviceId);
  });

  it.each([
    ["members with old keys", "GET", "/v3/workspaces/*/members", { members: [{ UserID: "x", Role: "admin" }] }],
    ["an invitation without a token", "POST", "/v3/workspaces/*/invites", { expiresAt: "2026-12-26T00:00:00Z" }],
    ["a join without a workspace id", "POST", "/v3/workspaces/join", { role: "editor" }],
  ])("reads %s as the server sent it", async (_name, method, path, body) => {
    const a = await person();
    await sync.server.control("POST", "/faults", { method, path, kind: "raw", status: 200, body: JSON.stringify(body), contentType: "application/json" });
    if (method === "GET") {
      expect(await a.calls.listMembers("w")).toEqual([{ userId: "x", role: "viewer" }]);
    } else if (path.endsWith("invites")) {
      expect(await failure(a.calls.createInvite("w", "editor"), "生成邀请失败", a.errors)).toBe("服务端未返回邀请令牌");
    } else {
      expect(await failure(a.calls.joinWorkspace("tok"), "加入失败", a.errors)).toBe("加入成功但服务端未返回空间 ID");
    }
  });

  it.each([
    [{ status: 409, code: "WORKSPACE_BUSY", message: "" }, "当前空间状态不允许该操作"],
    [{ status: 404, code: "INVITE_INVALID" }, "邀请令牌无效、已被使用或已过期"],
    [{ status: 410, code: "INVITE_INVALID" }, "邀请令牌无效、已被使用或已过期"],
    [{ status: 503 }, "服务端错误，请稍后重试"],
    [{ status: 429 }, "操作过于频繁，请稍后再试"],
  ])("a join refused with %o shows %s", async (spec, text) => {
    const c = await person();
    await sync.server.control("POST", "/faults", { method: "POST", path: "/v3/workspaces/join", kind: "status", ...spec });
    expect(await failure(c.calls.joinWorkspace("tok"), "加入失败", c.errors)).toBe(text);
  });
});
