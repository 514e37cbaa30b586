// Filled from the start-up wiring with the workspaces area's published
// copy: where the application data provider hands the current workspace
// and the list, whenever either changes, to code outside the view tree.
// Until filled, nothing is published.

import type { ShellWorkspace } from "../app/startupStore";

export type WorkspacePublisher = (currentWorkspaceId: string | null, workspaces: readonly ShellWorkspace[]) => void;

let publisher: WorkspacePublisher | null = null;

export function registerWorkspacePublisher(next: WorkspacePublisher | null): void {
  publisher = next;
}

export function publishShellWorkspaces(currentWorkspaceId: string | null, workspaces: readonly ShellWorkspace[]): void {
  publisher?.(currentWorkspaceId, workspaces);
}
