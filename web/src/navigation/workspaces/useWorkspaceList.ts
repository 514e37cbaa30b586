// The live workspaces for the views, and their create, rename and delete.
// The store keeps the one list and reloads it after each of its workspace
// writes, so the writes here only write; the list follows. A rename or
// delete the user may not make is refused before anything is written or
// recorded for sync, and answered to the caller to show.

import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { useAuth } from "../../accounts/authContext";
import { randomUuid } from "../../lib/randomUuid";
import { addWorkspace, deleteWorkspace as deleteStoredWorkspace, getWorkspaces, reloadWorkspaces, updateWorkspace } from "../../store/localStore";
import type { WorkspaceRecord } from "../../store/records";
import { subscribeWorkspaceList, workspaceList } from "../../store/workspaceList";
import { onSyncComplete } from "../../sync/syncSignals";
import { deleteRefusal, renameRefusal } from "./workspaceWriteChecks";

export interface WorkspaceListValue {
  workspaces: readonly WorkspaceRecord[];
  loading: boolean;
  refresh(): Promise<void>;
  /** The new workspace, or null for a blank name or a failed write (logged). */
  createWorkspace(name: string): Promise<WorkspaceRecord | null>;
  /** Why the rename was refused (nothing written), else null; a blank name or a failed write (logged) also answers null. */
  renameWorkspace(id: string, name: string): Promise<string | null>;
  /** Why the deletion was refused (nothing written), else null; rejects with the store's error, the list then unchanged. */
  deleteWorkspace(id: string): Promise<string | null>;
}

async function reload(): Promise<void> {
  try {
    await reloadWorkspaces();
  } catch (error) {
    console.error("加载工作空间失败:", error);
  }
}

// The stored row, not the listed copy: a role a push refusal stored a
// moment ago already counts.
const storedWorkspace = async (id: string) => (await getWorkspaces()).find((workspace) => workspace.id === id);

export function useWorkspaceList(): WorkspaceListValue {
  const { user } = useAuth();
  const userId = user?.id ? String(user.id) : null;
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
    if (!trimmed) return null;
    try {
      const workspace = await storedWorkspace(id);
      const refusal = workspace ? renameRefusal(workspace) : null;
      if (refusal) return refusal;
      await updateWorkspace(id, { name: trimmed, updatedAt: Date.now() });
    } catch (error) {
      console.error("重命名工作空间失败:", error);
    }
    return null;
  }, []);

  const deleteWorkspace = useCallback(
    async (id: string) => {
      const workspace = await storedWorkspace(id);
      const refusal = workspace ? deleteRefusal(workspace, userId) : null;
      if (refusal) return refusal;
      await deleteStoredWorkspace(id);
      return null;
    },
    [userId],
  );

  return { workspaces, loading, refresh: reload, createWorkspace, renameWorkspace, deleteWorkspace };
}
