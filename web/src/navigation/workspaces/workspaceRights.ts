// What the user may do in a workspace, derived from its row alone.

export type WorkspaceRole = "owner" | "editor" | "viewer";

/** The parts of a workspace row the rights read. */
export interface WorkspaceAccess {
  kind?: string | null;
  role?: string | null;
  noAccessAt?: number | null;
}

const isShared = (workspace: WorkspaceAccess) => workspace.kind === "shared";

/** `owner` for a personal workspace; a shared one's stored role, `editor` while unknown. */
export function workspaceRole(workspace: WorkspaceAccess): WorkspaceRole {
  if (!isShared(workspace)) return "owner";
  return workspace.role === "owner" || workspace.role === "viewer" ? workspace.role : "editor";
}

const hasLostAccess = (workspace: WorkspaceAccess) => workspace.noAccessAt !== null && workspace.noAccessAt !== undefined;

// The stored role, not the derived one: a push refused READ_ONLY stores
// `viewer` even on a row that has not yet learnt it became shared.
const isStoredViewer = (workspace: WorkspaceAccess) => workspace.role === "viewer";

/** No workspace is writable; otherwise not after access was lost, nor for a viewer. */
export function isWorkspaceWritable(workspace: WorkspaceAccess | null | undefined): boolean {
  if (!workspace) return true;
  return !hasLostAccess(workspace) && !isStoredViewer(workspace);
}

/** Why the workspace is read-only, naming a lost access first; null when nothing is to say. */
export function readOnlyReason(workspace: WorkspaceAccess | null | undefined): string | null {
  if (!workspace) return null;
  if (hasLostAccess(workspace)) return "你已不在这个空间里，内容只读";
  if (isStoredViewer(workspace)) return "你在这个空间里是只读成员";
  return null;
}

/** What the views call each role. */
export const WORKSPACE_ROLE_LABELS: Readonly<Record<WorkspaceRole, string>> = {
  owner: "所有者",
  editor: "可编辑",
  viewer: "只读",
};
