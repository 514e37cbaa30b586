// The sync status as both layouts show it: the sidebar's indicator and the
// "我" page's "云同步" row. Its icon and wording, and what a click does:
// sync at once, or open the status dialog when something needs the user.

import { Cloud, CloudOff, LoaderCircle, TriangleAlert } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useApp } from "../shell/app/appContext";
import { syncStatusLabel, useSyncStatus } from "../sync/syncStatus";
import { useAuth } from "./authContext";
import { SyncStatusDialog } from "./SyncStatusDialog";

export interface SyncControl {
  isSignedIn: boolean;
  label: string;
  /** The tooltip: what a click does. */
  title: string;
  /** How the label reads: a red error, an amber warning, or plain. */
  tone: "error" | "warning" | "plain";
  icon: ReactNode;
  /** Syncs now, or opens the status dialog; signed out it does nothing. */
  activate(): void;
  /** The status dialog, to be placed once by the caller. */
  dialog: ReactNode;
}

/** Inside the auth and app providers only. */
export function useSyncControl(): SyncControl {
  const { user } = useAuth();
  const { isOnline } = useApp();
  const isSignedIn = user !== null;
  const { snap, syncing, refresh, syncNow } = useSyncStatus(isSignedIn);
  const [isDialogOpen, setIsDialogOpen] = useState(false);
  const health = snap?.health ?? "ok";
  const needsUser = snap !== null && health !== "ok";

  const icon = !isSignedIn ? (
    <Cloud size={16} className="text-neutral-400" />
  ) : !isOnline ? (
    <CloudOff size={16} className="text-amber-500" />
  ) : syncing ? (
    <LoaderCircle size={16} className="animate-spin text-sky-500" />
  ) : health === "quarantined" ? (
    <TriangleAlert size={16} className="text-amber-500" />
  ) : health === "error" ? (
    <TriangleAlert size={16} className="text-rose-500" />
  ) : (
    <Cloud size={16} className={snap && snap.pendingCount > 0 ? "text-amber-500" : "text-emerald-500"} />
  );

  return {
    isSignedIn,
    label: syncStatusLabel(snap, isSignedIn, isOnline),
    title: !isSignedIn ? "登录后开启云同步" : needsUser ? "查看同步问题" : "点击立即同步",
    tone: isSignedIn && health === "error" ? "error" : isSignedIn && health === "quarantined" ? "warning" : "plain",
    icon,
    activate: () => {
      if (!isSignedIn) return;
      if (needsUser) setIsDialogOpen(true);
      else void syncNow();
    },
    dialog: <SyncStatusDialog open={isDialogOpen} onClose={() => setIsDialogOpen(false)} snapshot={snap} isOnline={isOnline} onChanged={refresh} />,
  };
}
