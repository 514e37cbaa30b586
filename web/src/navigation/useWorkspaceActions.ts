// What both layouts do with workspaces: switch, the name dialog's create and
// rename, and delete after asking. A refused rename or deletion shows why;
// a failed deletion is logged and leaves the list as it was; it never
// reaches the crash notice.

import { useCallback, useState } from "react";
import { useNavigate } from "react-router";
import { useApp } from "../shell/app/appContext";
import { useConfirm } from "../shell/dialog/confirmContext";
import { useToast } from "../shell/toast/toastContext";
import { useWorkspaceList } from "./workspaces/useWorkspaceList";
import type { WorkspaceNameRequest } from "./WorkspaceNameDialog";
import { listedWorkspaces } from "./listedWorkspaces";

export function useWorkspaceActions() {
  const { currentWorkspaceId, setCurrentWorkspaceId, refreshWorkspaces, workspaces } = useApp();
  const list = useWorkspaceList();
  const confirm = useConfirm();
  const toast = useToast();
  const navigate = useNavigate();
  const [nameRequest, setNameRequest] = useState<WorkspaceNameRequest | null>(null);
  const listed = listedWorkspaces(workspaces);
  const current = listed.find((workspace) => workspace.id === currentWorkspaceId) ?? null;

  const refresh = useCallback(() => refreshWorkspaces().catch((error: unknown) => console.error("加载工作空间失败:", error)), [refreshWorkspaces]);

  const switchTo = useCallback(
    (id: string) => {
      setCurrentWorkspaceId(id);
      navigate("/");
    },
    [navigate, setCurrentWorkspaceId],
  );

  const confirmName = useCallback(
    async (request: WorkspaceNameRequest, name: string) => {
      if (request.kind === "create") {
        const created = await list.createWorkspace(name);
        // A new workspace is a switch: the note open before belongs elsewhere.
        if (created) {
          switchTo(created.id);
          await refresh();
        }
      } else {
        const refusal = await list.renameWorkspace(request.id, name);
        if (refusal) toast.error(refusal);
        else await refresh();
      }
    },
    [list, refresh, switchTo, toast],
  );

  const deleteCurrent = useCallback(async () => {
    if (!current || listed.length <= 1) return;
    const isConfirmed = await confirm({
      title: "删除工作空间",
      message: "将同时删除其下所有聊天和笔记，此操作不可恢复。",
      confirmText: "删除",
      danger: true,
    });
    if (!isConfirmed) return;
    try {
      const refusal = await list.deleteWorkspace(current.id);
      if (refusal) {
        toast.error(refusal);
        return;
      }
    } catch (error) {
      console.error("删除工作空间失败:", error);
      return;
    }
    await refresh();
    navigate("/");
  }, [confirm, current, list, listed.length, navigate, refresh, toast]);

  return {
    workspaces: listed,
    current,
    canDelete: current !== null && listed.length > 1,
    switchTo,
    nameRequest,
    openCreate: () => setNameRequest({ kind: "create" }),
    openRename: () => current && setNameRequest({ kind: "rename", id: current.id, name: current.name }),
    closeName: () => setNameRequest(null),
    confirmName,
    deleteCurrent,
  };
}
