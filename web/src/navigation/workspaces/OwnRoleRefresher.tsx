import { useEffect, useRef } from "react";
import { useAuth } from "../../accounts/authContext";
import { useApp } from "../../shell/app/appContext";
import { refreshOwnRole } from "./refreshOwnRole";

/** Refreshes the own role once per pair of current workspace and signed-in user; draws nothing. */
export function OwnRoleRefresher() {
  const { user } = useAuth();
  const { currentWorkspaceId, refreshWorkspaces } = useApp();
  const userId = user?.id ? String(user.id) : null;
  const lastPair = useRef<string | null>(null);

  useEffect(() => {
    if (!currentWorkspaceId || !userId) return;
    const pair = JSON.stringify([currentWorkspaceId, userId]);
    if (lastPair.current === pair) return;
    lastPair.current = pair;
    void refreshOwnRole(currentWorkspaceId, userId, refreshWorkspaces);
  }, [currentWorkspaceId, userId, refreshWorkspaces]);

  return null;
}
