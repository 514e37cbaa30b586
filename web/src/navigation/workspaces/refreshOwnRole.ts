// The user's own role in a workspace, read from the server's member list
// and kept in the workspace row, so that the rights follow a role the
// owner changed elsewhere.

import { getSyncEngine } from "../../sync/syncEngine";
import { listMembers } from "./workspaceCalls";

/**
 * Stores `userId`'s role in `workspaceId` as the server lists it and calls
 * `refreshWorkspaces`. Nothing without a user, or when the list does not
 * name the user. Never rejects: a failure is logged and the stored role stays.
 */
export async function refreshOwnRole(workspaceId: string, userId: string | null, refreshWorkspaces: () => Promise<void>): Promise<void> {
  if (!userId) return;
  try {
    const own = (await listMembers(workspaceId)).find((member) => member.userId === userId);
    if (!own) return;
    await getSyncEngine().setWorkspaceRole(workspaceId, own.role);
    await refreshWorkspaces();
  } catch (error) {
    console.error("[workspace] 拉取成员角色失败，沿用本地缓存:", error);
  }
}
