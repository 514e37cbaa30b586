// Replaced when the workspaces area lands: a stand-in for its published copy
// of the current workspace, module state that code outside the view tree
// reads. The application data provider publishes into it.

import type { ShellWorkspace } from "../app/startupStore";

let currentId: string | null = null;
let listed: ShellWorkspace[] = [];

export function publishWorkspaces(currentWorkspaceId: string | null, workspaces: ShellWorkspace[]): void {
  currentId = currentWorkspaceId;
  listed = workspaces;
}

export function publishedCurrentWorkspaceId(): string | null {
  return currentId;
}

export function publishedWorkspaces(): ShellWorkspace[] {
  return listed;
}

export function publishedWorkspaceById(id: string): ShellWorkspace | undefined {
  return listed.find((workspace) => workspace.id === id);
}
