// Who may read and write a workspace: its members, by role. Every route
// that reads or writes workspace data asks here first.

import { ApiError } from "./apiError.js";
import { entityHead } from "./entityLog.js";

export function roleOf(state, workspaceId, userId) {
  return state.sql("SELECT role FROM members WHERE workspaceId = ? AND userId = ?").get(workspaceId, userId)?.role ?? null;
}

/** The user's role in an existing workspace; 404 when unknown, 403 FORBIDDEN for a stranger. */
export function requireMember(state, workspaceId, userId) {
  if (!entityHead(state, "workspace", workspaceId)) {
    throw new ApiError(404, "NOT_FOUND", "空间不存在", { workspaceId });
  }
  const role = roleOf(state, workspaceId, userId);
  if (!role) throw new ApiError(403, "FORBIDDEN", "你不是这个空间的成员", { workspaceId });
  return role;
}

/** As requireMember, and a viewer is refused with 403 READ_ONLY. */
export function requireWriter(state, workspaceId, userId) {
  const role = requireMember(state, workspaceId, userId);
  if (role === "viewer") throw new ApiError(403, "READ_ONLY", "你在这个空间里是只读成员", { workspaceId });
  return role;
}

export function requireOwner(state, workspaceId, userId) {
  const role = requireMember(state, workspaceId, userId);
  if (role !== "owner") throw new ApiError(403, "FORBIDDEN", "没有权限执行该操作（仅空间所有者可邀请或移除成员）", { workspaceId });
  return role;
}

/** Ids of the workspaces the user is a member of. */
export function workspacesOf(state, userId) {
  return state.sql("SELECT workspaceId FROM members WHERE userId = ? ORDER BY joinedAt, workspaceId").all(userId).map((row) => row.workspaceId);
}
