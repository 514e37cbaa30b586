// Collaboration: members, invitations, joining, removing (or leaving) and
// turning a personal workspace into a shared one. Workspaces themselves are
// created, renamed and deleted as entities through push.

import { createHash, randomBytes } from "node:crypto";
import { ApiError } from "./apiError.js";
import { logMembership, readEntity, writeEntity } from "./entityLog.js";
import { requireString } from "./requestFields.js";
import { requireMember, requireOwner } from "./workspaceAccess.js";

const INVITE_ROLES = ["editor", "viewer"];

function inviteHash(token) {
  return createHash("sha256").update(token).digest("hex");
}

function memberIds(state, workspaceId) {
  return state.sql("SELECT userId FROM members WHERE workspaceId = ?").all(workspaceId).map((row) => row.userId);
}

function listMembers(ctx) {
  const { state } = ctx;
  requireMember(state, ctx.params.workspaceId, ctx.user.id);
  const members = state
    .sql("SELECT userId, role, joinedAt FROM members WHERE workspaceId = ? ORDER BY joinedAt, userId")
    .all(ctx.params.workspaceId);
  return { members };
}

function isShared(state, workspaceId) {
  return readEntity(state, "workspace", workspaceId)?.data.kind === "shared";
}

function createInvite(ctx) {
  const { state } = ctx;
  const { workspaceId } = ctx.params;
  requireOwner(state, workspaceId, ctx.user.id);
  const role = ctx.body.role ?? "editor";
  if (!INVITE_ROLES.includes(role)) throw new ApiError(400, "SCHEMA_VIOLATION", "role 必须是 editor 或 viewer", { field: "role" });
  if (!isShared(state, workspaceId)) {
    throw new ApiError(409, "WORKSPACE_NOT_SHARED", "个人空间需先转为共享空间才能邀请成员", { workspaceId });
  }
  const token = `inv_${randomBytes(18).toString("base64url")}`;
  const expiresAt = state.now() + state.settings.inviteTtlMs;
  state
    .sql("INSERT INTO invites (tokenHash, workspaceId, role, createdBy, expiresAt) VALUES (?, ?, ?, ?, ?)")
    .run(inviteHash(token), workspaceId, role, ctx.user.id, expiresAt);
  return { token, expiresAt: new Date(expiresAt).toISOString(), role };
}

function join(ctx) {
  const { state, user } = ctx;
  const token = requireString(ctx.body, "token", { maxLength: 256 });
  const invite = state.sql("SELECT * FROM invites WHERE tokenHash = ?").get(inviteHash(token));
  if (!invite || invite.usedAt !== null || invite.expiresAt <= state.now() || !isShared(state, invite.workspaceId)) {
    throw new ApiError(400, "INVITE_INVALID", "邀请令牌无效、已被使用或已过期");
  }
  const existing = state.sql("SELECT role FROM members WHERE workspaceId = ? AND userId = ?").get(invite.workspaceId, user.id);
  if (existing) return { workspaceId: invite.workspaceId, role: existing.role };
  state.sql("UPDATE invites SET usedBy = ?, usedAt = ? WHERE tokenHash = ?").run(user.id, state.now(), invite.tokenHash);
  state
    .sql("INSERT INTO members (workspaceId, userId, role, joinedAt) VALUES (?, ?, ?, ?)")
    .run(invite.workspaceId, user.id, invite.role, state.now());
  logMembership(state, { workspaceId: invite.workspaceId, change: "added", userId: user.id, role: invite.role }, memberIds(state, invite.workspaceId));
  return { workspaceId: invite.workspaceId, role: invite.role };
}

// The owner removes a member; a member other than the owner may remove
// themselves, which is leaving.
function removeMember(ctx) {
  const { state, user } = ctx;
  const { workspaceId, userId } = ctx.params;
  const role = requireMember(state, workspaceId, user.id);
  const leaving = userId === user.id;
  if (leaving && role === "owner") {
    throw new ApiError(409, "OWNER_MUST_TRANSFER", "空间所有者不能直接退出，需先转让所有权或删除空间", { workspaceId });
  }
  if (!leaving) requireOwner(state, workspaceId, user.id);
  const target = state.sql("SELECT role FROM members WHERE workspaceId = ? AND userId = ?").get(workspaceId, userId);
  if (!target) throw new ApiError(404, "MEMBER_NOT_FOUND", "该成员已不在空间中", { workspaceId, userId });
  if (target.role === "owner") throw new ApiError(409, "CANNOT_REMOVE_OWNER", "不能移除空间所有者", { workspaceId, userId });
  const audience = memberIds(state, workspaceId);
  state.sql("DELETE FROM members WHERE workspaceId = ? AND userId = ?").run(workspaceId, userId);
  logMembership(state, { workspaceId, change: leaving ? "left" : "removed", userId }, audience);
  return null;
}

function convertShared(ctx) {
  const { state } = ctx;
  const { workspaceId } = ctx.params;
  requireOwner(state, workspaceId, ctx.user.id);
  const workspace = readEntity(state, "workspace", workspaceId);
  if (workspace.data.kind === "shared") {
    throw new ApiError(409, "WORKSPACE_ALREADY_SHARED", "该空间已经是共享空间", { workspaceId });
  }
  const record = { ...workspace.data, kind: "shared", updatedAt: Math.max(Number(workspace.data.updatedAt) || 0, state.now()) };
  writeEntity(state, { kind: "workspace", id: workspaceId, workspaceId, record, previousRev: workspace.rev });
  return null;
}

export const workspaceRoutes = [
  { method: "GET", path: "/v3/workspaces/{workspaceId}/members", handler: listMembers },
  { method: "POST", path: "/v3/workspaces/{workspaceId}/invites", handler: createInvite },
  { method: "POST", path: "/v3/workspaces/join", handler: join },
  { method: "DELETE", path: "/v3/workspaces/{workspaceId}/members/{userId}", handler: removeMember },
  { method: "POST", path: "/v3/workspaces/{workspaceId}/convert-shared", handler: convertShared },
];
