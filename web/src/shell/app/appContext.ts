import { createContext, useContext } from "react";
import type { ShellStorageFailure, ShellWorkspace } from "./startupStore";

export interface AppValue {
  /** False until the first start-up load has finished, successfully or not. */
  isReady: boolean;
  /** The failure that keeps the application closed. */
  storageFailure: ShellStorageFailure | null;
  /** A storage retry is running. */
  retrying: boolean;
  /** Reopens the database and loads again; ignored while a retry runs. */
  retryStorage(): Promise<void>;
  currentWorkspaceId: string | null;
  setCurrentWorkspaceId(id: string | null): void;
  /** The store's workspace list, followed as it changes. */
  workspaces: readonly ShellWorkspace[];
  /** Reads the workspace list again; rejects with the storage error. */
  refreshWorkspaces(): Promise<void>;
  isOnline: boolean;
}

export const AppContext = createContext<AppValue | null>(null);

/** The application's data state. Throws outside `AppProvider`. */
export function useApp(): AppValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp 必须在 AppProvider 内使用");
  return value;
}
