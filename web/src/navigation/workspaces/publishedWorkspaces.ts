// The published copy of the current workspace and the workspace list, for
// code outside the view tree (the agent operations), which reads the
// current workspace only here. The application shell publishes both
// whenever either changes, through the place the start-up wiring fills.
// Main thread only.

import type { ShellWorkspace } from "../../shell/app/startupStore";

let currentId: string | null = null;
let listed: readonly ShellWorkspace[] = [];

/** Replaces the copy: the current workspace id (none) and the list of live workspaces. */
export function publishWorkspaces(currentWorkspaceId: string | null, workspaces: readonly ShellWorkspace[]): void {
  currentId = currentWorkspaceId;
  listed = workspaces;
}

export function publishedCurrentWorkspaceId(): string | null {
  return currentId;
}

export function publishedWorkspaces(): readonly ShellWorkspace[] {
  return listed;
}

/** The listed workspace with that id, or null. */
export function publishedWorkspaceById(id: string): ShellWorkspace | null {
  return listed.find((workspace) => workspace.id === id) ?? null;
}
