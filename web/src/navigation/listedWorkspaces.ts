import type { ShellWorkspace } from "../shell/app/startupStore";
import type { WorkspaceAccess } from "./workspaces/workspaceRights";

export type ListedWorkspace = ShellWorkspace & WorkspaceAccess;

/** The app's workspace list with the access fields its rows carry in the program (the store's rows). */
export const listedWorkspaces = (workspaces: readonly ShellWorkspace[]) => workspaces as readonly ListedWorkspace[];
