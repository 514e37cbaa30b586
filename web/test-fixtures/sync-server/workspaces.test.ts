import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chatRecord, upsert, workspaceRecord, type Change } from "./entityRecords";
import { startSyncServer, type AuthResult, type SyncServerProcess } from "./startSyncServer.js";

let server: SyncServerProcess;
let owner: AuthResult;
let editor: AuthResult;
let viewer: AuthResult;

beforeAll(async () => {
  server = await startSyncServer();
  [owner, editor, viewer] = await Promise.all(["owner", "editor", "viewer"].map((name) => server.createUser(name)));
});

afterAll(async () => {
  await server.stop();
});

function call(account: AuthResult, method: string, path: string, body?: unknown) {
  return server.api(method, path, { token: account.accessToken, deviceId: "device", body });
}

function push(account: AuthResult, changes: Change[]) {
  return call(account, "POST", "/v3/sync/push", { deviceId: "device", changes });
}

async function newWorkspace() {
  const id = randomUUID();
  expect((await push(owner, [upsert("workspace", workspaceRecord(id))])).status).toBe(200);
  return id;
}

async function invite(workspaceId: string, role: string) {
  const answer = await call(owner, "POST", `/v3/workspaces/${workspaceId}/invites`, { role });
  expect(answer.status).toBe(200);
  return answer.json.token as string;
}

async function membershipEvents(account: AuthResult, workspaceId: string) {
  const { json } = await call(account, "GET", "/v3/sync/pull?cursor=0&limit=1000");
  return json.events
    .filter((event: { kind: string; workspaceId: string }) => event.kind === "membership" && event.workspaceId === workspaceId)
    .map((event: { membership: { change: string; userId: string } }) => [event.membership.change, event.membership.userId]);
}

describe("sharing a workspace", () => {
  it("converts, invites, joins and removes, with membership events in every member's feed", async () => {
    const workspaceId = await newWorkspace();
    const notShared = await call(owner, "POST", `/v3/workspaces/${workspaceId}/invites`, { role: "editor" });
    expect([notShared.status, notShared.json.error.code]).toEqual([409, "WORKSPACE_NOT_SHARED"]);

    expect((await call(owner, "POST", `/v3/workspaces/${workspaceId}/convert-shared`)).status).toBe(204);
    const { json: feed } = await call(owner, "GET", "/v3/sync/pull?cursor=0&limit=1000");
    const kinds = feed.events.filter((event: { entityId: string }) => event.entityId === workspaceId).map((event: { entity: { kind: string }; rev: number }) => [event.rev, event.entity.kind]);
    expect(kinds).toEqual([
      [1, "personal"],
      [2, "shared"],
    ]);

    const editorToken = await invite(workspaceId, "editor");
    const viewerToken = await invite(workspaceId, "viewer");
    expect((await call(editor, "POST", "/v3/workspaces/join", { token: editorToken })).json).toEqual({ workspaceId, role: "editor" });
    expect((await call(viewer, "POST", "/v3/workspaces/join", { token: viewerToken })).json).toEqual({ workspaceId, role: "viewer" });

    const members = await call(editor, "GET", `/v3/workspaces/${workspaceId}/members`);
    expect(members.json.members.map((member: { userId: string; role: string }) => [member.userId, member.role])).toEqual([
      [owner.user.id, "owner"],
      [editor.user.id, "editor"],
      [viewer.user.id, "viewer"],
    ]);
    expect(await membershipEvents(owner, workspaceId)).toEqual([
      ["added", editor.user.id],
      ["added", viewer.user.id],
    ]);
    expect(await membershipEvents(editor, workspaceId)).toEqual([
      ["added", editor.user.id],
      ["added", viewer.user.id],
    ]);

    const chatId = randomUUID();
    expect((await push(editor, [upsert("chat", chatRecord(chatId, workspaceId))])).status).toBe(200);
    const readOnly = await push(viewer, [upsert("chat", chatRecord(randomUUID(), workspaceId))]);
    expect([readOnly.status, readOnly.json.error.code, readOnly.json.error.details]).toEqual([403, "READ_ONLY", { workspaceId }]);
    const bootstrap = await call(viewer, "GET", `/v3/workspaces/${workspaceId}/bootstrap`);
    expect(bootstrap.json.chats.map((chat: { id: string }) => chat.id)).toEqual([chatId]);
    expect(bootstrap.json.workspaces[0]).toMatchObject({ kind: "shared", rev: 2 });

    expect((await call(owner, "DELETE", `/v3/workspaces/${workspaceId}/members/${editor.user.id}`)).status).toBe(204);
    expect((await membershipEvents(editor, workspaceId)).at(-1)).toEqual(["removed", editor.user.id]);
    expect((await membershipEvents(viewer, workspaceId)).at(-1)).toEqual(["removed", editor.user.id]);
    const removed = await push(editor, [upsert("chat", chatRecord(chatId, workspaceId, { title: "偷改" }), 1)]);
    expect([removed.status, removed.json.error.code]).toEqual([403, "FORBIDDEN"]);

    await push(owner, [upsert("chat", chatRecord(chatId, workspaceId, { title: "之后" }), 1)]);
    const { json: afterRemoval } = await call(editor, "GET", "/v3/sync/pull?cursor=0&limit=1000");
    const seen = afterRemoval.events.filter((event: { entityId: string; rev: number }) => event.entityId === chatId).map((event: { rev: number }) => event.rev);
    expect(seen).toEqual([]);

    expect((await call(viewer, "DELETE", `/v3/workspaces/${workspaceId}/members/${viewer.user.id}`)).status).toBe(204);
    expect((await membershipEvents(owner, workspaceId)).at(-1)).toEqual(["left", viewer.user.id]);
  });

  it("refuses what the roles and the state do not allow", async () => {
    const personal = await newWorkspace();
    const shared = await newWorkspace();
    await call(owner, "POST", `/v3/workspaces/${shared}/convert-shared`);
    await call(editor, "POST", "/v3/workspaces/join", { token: await invite(shared, "editor") });
    const used = await invite(shared, "viewer");
    await call(viewer, "POST", "/v3/workspaces/join", { token: used });
    await server.control("PUT", "/settings", { inviteTtlMs: 1000 });
    const expiring = await invite(shared, "viewer");
    await server.control("PUT", "/settings", { inviteTtlMs: 7 * 24 * 3600 * 1000 });
    await server.control("POST", "/clock", { advanceMs: 2000 });
    const stranger = await server.createUser(`stranger_${randomUUID().slice(0, 6)}`);

    const cases: { account: AuthResult; method: string; path: string; body?: unknown; status: number; code: string }[] = [
      { account: owner, method: "POST", path: `/v3/workspaces/${shared}/convert-shared`, status: 409, code: "WORKSPACE_ALREADY_SHARED" },
      { account: editor, method: "POST", path: `/v3/workspaces/${shared}/invites`, body: { role: "editor" }, status: 403, code: "FORBIDDEN" },
      { account: owner, method: "POST", path: `/v3/workspaces/${shared}/invites`, body: { role: "admin" }, status: 400, code: "SCHEMA_VIOLATION" },
      { account: editor, method: "POST", path: `/v3/workspaces/${personal}/convert-shared`, status: 403, code: "FORBIDDEN" },
      { account: stranger, method: "POST", path: "/v3/workspaces/join", body: { token: used }, status: 400, code: "INVITE_INVALID" },
      { account: stranger, method: "POST", path: "/v3/workspaces/join", body: { token: expiring }, status: 400, code: "INVITE_INVALID" },
      { account: stranger, method: "POST", path: "/v3/workspaces/join", body: { token: "inv_made_up" }, status: 400, code: "INVITE_INVALID" },
      { account: stranger, method: "POST", path: "/v3/workspaces/join", body: {}, status: 400, code: "SCHEMA_VIOLATION" },
      { account: owner, method: "DELETE", path: `/v3/workspaces/${shared}/members/${owner.user.id}`, status: 409, code: "OWNER_MUST_TRANSFER" },
      { account: editor, method: "DELETE", path: `/v3/workspaces/${shared}/members/${owner.user.id}`, status: 403, code: "FORBIDDEN" },
      { account: owner, method: "DELETE", path: `/v3/workspaces/${shared}/members/${stranger.user.id}`, status: 404, code: "MEMBER_NOT_FOUND" },
      { account: editor, method: "DELETE", path: `/v3/workspaces/${shared}/members/${viewer.user.id}`, status: 403, code: "FORBIDDEN" },
      { account: stranger, method: "GET", path: `/v3/workspaces/${shared}/members`, status: 403, code: "FORBIDDEN" },
      { account: owner, method: "GET", path: `/v3/workspaces/${randomUUID()}/members`, status: 404, code: "NOT_FOUND" },
    ];
    for (const { account, method, path, body, status, code } of cases) {
      const answer = await call(account, method, path, body);
      expect([answer.status, answer.json?.error?.code], `${method} ${path}`).toEqual([status, code]);
    }
  });

  it("gives invitations an expiry date seven days on", async () => {
    const workspaceId = await newWorkspace();
    await call(owner, "POST", `/v3/workspaces/${workspaceId}/convert-shared`);
    const { now } = await server.control("GET", "/clock");
    const answer = await call(owner, "POST", `/v3/workspaces/${workspaceId}/invites`, { role: "viewer" });
    expect(answer.json).toMatchObject({ token: expect.any(String), role: "viewer" });
    expect(Date.parse(answer.json.expiresAt) - now).toBeGreaterThanOrEqual(7 * 24 * 3600 * 1000 - 5000);
  });
});
