// Replaced when the workspaces area lands: a stand-in for its published copy
// of the current workspace, for code outside the view tree. The application
// data provider publishes the current workspace id; the list is the store's
// own workspace list, read where it is kept.

import { workspaceList } from "../../store/workspaceList";
import type { ShellWorkspace } from "../app/startupStore";

let currentId: string | null = null;

export function publishWorkspaces(currentWorkspaceId: string | null): void {
  currentId = currentWorkspaceId;
}

export function publishedCurrentWorkspaceId(): string | null {
  return currentId;
}

export function publishedWorkspaces(): readonly ShellWorkspace[] {
  return workspaceList();
}

export function publishedWorkspaceById(id: string): ShellWorkspace | undefined {
  return workspaceList().find((workspace) => workspace.id === id);
}
