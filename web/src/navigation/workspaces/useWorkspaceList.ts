// The live workspaces for the views, and their create, rename and delete.
// The store keeps the one list and reloads it after each of its workspace
// writes, so the writes here only write; the list follows.

import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { randomUuid } from "../../lib/randomUuid";
import { addWorkspace, deleteWorkspace as deleteStoredWorkspace, reloadWorkspaces, updateWorkspace } from "../../store/localStore";
import type { WorkspaceRecord } from "../../store/records";
import { subscribeWorkspaceList, workspaceList } from "../../store/workspaceList";
import { onSyncComplete } from "../../sync/syncSignals";

export interface WorkspaceListValue {
  workspaces: readonly WorkspaceRecord[];
  loading: boolean;
  refresh(): Promise<void>;
  /** The new workspace, or null for a blank name or a failed write (logged). */
  createWorkspace(name: string): Promise<WorkspaceRecord | null>;
  renameWorkspace(id: string, name: string): Promise<void>;
  /** Rejects with the store's error; the list is then unchanged. */
  deleteWorkspace(id: string): Promise<void>;
}

async function reload(): Promise<void> {
  try {
    await reloadWorkspaces();
  } catch (error) {
    console.error("加载工作空间失败:", error);
  }
}

export function useWorkspaceList(): WorkspaceListValue {
  const workspaces = useSyncExternalStore(subscribeWorkspaceList, workspaceList);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let isMounted = true;
    void reload().finally(() => {
      if (isMounted) setLoading(false);
    });
    const stop = onSyncComplete(() => void reload());
    return () => {
      isMounted = false;
      stop();
    };
  }, []);

  const createWorkspace = useCallback(async (name: string) => {
    const trimmed = name.trim();
    if (!trimmed) return null;
    const now = Date.now();
    const workspace: WorkspaceRecord = { id: randomUuid(), name: trimmed, createdAt: now, updatedAt: now };
    try {
      await addWorkspace(workspace);
      return workspace;
    } catch (error) {
      console.error("创建工作空间失败:", error);
      return null;
    }
  }, []);

  const renameWorkspace = useCallback(async (id: string, name: string) => {
    const trimmed = name.trim();
    if (!trimmed) return;
    try {
      await updateWorkspace(id, { name: trimmed, updatedAt: Date.now() });
    } catch (error) {
      console.error("重命名工作空间失败:", error);
    }
  }, []);

  const deleteWorkspace = useCallback((id: string) => deleteStoredWorkspace(id), []);

  return { workspaces, loading, refresh: reload, createWorkspace, renameWorkspace, deleteWorkspace };
}
