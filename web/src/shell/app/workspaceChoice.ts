import type { ShellStartupData, ShellWorkspace } from "./startupStore";

function isListed(id: string | null | undefined, workspaces: readonly ShellWorkspace[]): id is string {
  return id != null && workspaces.some((workspace) => workspace.id === id);
}

/**
 * The workspace to show after a start-up load: the current one while it is
 * still listed, else the most recent note's, else the first, else none.
 */
export function chooseWorkspace(data: ShellStartupData, current: string | null = null): string | null {
  if (isListed(current, data.workspaces)) return current;
  const recent = data.recentChat?.workspaceId;
  if (isListed(recent, data.workspaces)) return recent;
  return data.workspaces[0]?.id ?? null;
}

/** After a list refresh: the current workspace while listed, else the first, else none. */
export function keepOrFirstWorkspace(current: string | null, workspaces: readonly ShellWorkspace[]): string | null {
  return isListed(current, workspaces) ? current : (workspaces[0]?.id ?? null);
}
