// The checks the workspace list runs before it renames or deletes a
// workspace on the device: a refused change is neither written nor
// recorded for sync, and the caller shows the answer.

import { isWorkspaceWritable, readOnlyReason, type WorkspaceAccess } from "./workspaceRights";

export interface WorkspaceOwnership extends WorkspaceAccess {
  ownerId?: string | null;
}

/** Why the workspace may not be renamed; null when it may. */
export function renameRefusal(workspace: WorkspaceAccess): string | null {
  return isWorkspaceWritable(workspace) ? null : (readOnlyReason(workspace) ?? "没有权限执行该操作");
}

/** Why `userId` may not delete the workspace (a shared one is the owner's alone); null when they may. */
export function deleteRefusal(workspace: WorkspaceOwnership, userId: string | null): string | null {
  if (workspace.kind !== "shared") return null;
  const isOwner = workspace.role === "owner" || (userId !== null && workspace.ownerId === userId);
  return isOwner ? null : "没有权限执行该操作";
}
