// The sync server's collaboration calls: members, invitations, joining,
// removing a member and turning a personal workspace into a shared one.
// Each rejects as `apiFetch` does, or with an Error whose message the panel
// shows when a success answer lacks what the call needs. The invitation
// token is a credential: nothing here logs it or puts it in an error.

import { apiFetch } from "../../sync/api/apiFetch";
import type { WorkspaceRole } from "./workspaceRights";

export interface WorkspaceMember {
  userId: string;
  role: WorkspaceRole;
}

export interface Invitation {
  token: string;
  /** When it stops working, in ms; null when the server did not say. */
  expiresAt: number | null;
}

export interface JoinedWorkspace {
  workspaceId: string;
  role: WorkspaceRole;
}

type Answer = Record<string, unknown> | null | undefined;

const path = (workspaceId: string, rest = "") => `/v3/workspaces/${encodeURIComponent(workspaceId)}${rest}`;

const asText = (value: unknown) => (typeof value === "string" && value ? value : null);

/** A role as the server sent it; anything but the three known roles reads as `viewer`. */
export function readRole(value: unknown): WorkspaceRole {
  return value === "owner" || value === "editor" || value === "viewer" ? value : "viewer";
}

/** The members of an answer; older servers spell the keys `UserID` and `Role`. */
export function readMembers(answer: Answer): WorkspaceMember[] {
  const list = Array.isArray(answer?.members) ? (answer.members as Answer[]) : [];
  return list.flatMap((entry) => {
    const userId = asText(entry?.userId) ?? asText(entry?.UserID);
    return userId ? [{ userId, role: readRole(entry?.role ?? entry?.Role) }] : [];
  });
}

/** The invitation of an answer; throws when it lacks the token. */
export function readInvitation(answer: Answer): Invitation {
  const token = asText(answer?.token);
  if (!token) throw new Error("服务端未返回邀请令牌");
  const expiresAt = typeof answer?.expiresAt === "string" ? Date.parse(answer.expiresAt) : NaN;
  return { token, expiresAt: Number.isFinite(expiresAt) ? expiresAt : null };
}

/** The joined workspace of an answer; throws when it lacks the id. */
export function readJoin(answer: Answer): JoinedWorkspace {
  const workspaceId = asText(answer?.workspaceId);
  if (!workspaceId) throw new Error("加入成功但服务端未返回空间 ID");
  return { workspaceId, role: readRole(answer?.role) };
}

export async function listMembers(workspaceId: string): Promise<WorkspaceMember[]> {
  return readMembers(await apiFetch<Answer>(path(workspaceId, "/members"), { withDevice: true }));
}

/** Asks for a one-time invitation granting `role`; only the owner of a shared workspace gets one. */
export async function createInvite(workspaceId: string, role: "editor" | "viewer"): Promise<Invitation> {
  const answer = await apiFetch<Answer>(path(workspaceId, "/invites"), {
    method: "POST",
    body: JSON.stringify({ role }),
    withDevice: true,
  });
  return readInvitation(answer);
}

export async function joinWorkspace(token: string): Promise<JoinedWorkspace> {
  const answer = await apiFetch<Answer>("/v3/workspaces/join", { method: "POST", body: JSON.stringify({ token }), withDevice: true });
  return readJoin(answer);
}

export async function removeMember(workspaceId: string, userId: string): Promise<void> {
  await apiFetch(path(workspaceId, `/members/${encodeURIComponent(userId)}`), { method: "DELETE", withDevice: true });
}

/** One-way: a shared workspace never becomes personal again. */
export async function convertToShared(workspaceId: string): Promise<void> {
  await apiFetch(path(workspaceId, "/convert-shared"), { method: "POST", withDevice: true });
}
