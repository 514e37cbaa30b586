// The sidebar's sync button: the one-line status; a click syncs at once, or
// opens the status dialog when something needs the user.

import clsx from "clsx";
import { Cloud, CloudOff, LoaderCircle, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { useApp } from "../shell/app/appContext";
import { syncStatusLabel, useSyncStatus } from "../sync/syncStatus";
import { useAuth } from "./authContext";
import { SyncStatusDialog } from "./SyncStatusDialog";

export function SyncIndicator() {
  const { user } = useAuth();
  const { isOnline } = useApp();
  const signedIn = user !== null;
  const { snap, syncing, refresh, syncNow } = useSyncStatus(signedIn);
  const [dialogOpen, setDialogOpen] = useState(false);
  const health = snap?.health ?? "ok";
  const label = syncStatusLabel(snap, signedIn, isOnline);

  const title = !signedIn ? "登录后开启云同步" : snap && health !== "ok" ? "查看同步问题" : "点击立即同步";
  const icon = !signedIn ? (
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

  return (
    <>
      <button
        type="button"
        data-testid="sync-indicator"
        title={title}
        disabled={!signedIn}
        className="tk-press flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-xs hover:bg-neutral-200/60 disabled:cursor-default disabled:hover:bg-transparent dark:hover:bg-neutral-800"
        onClick={() => {
          if (snap && health !== "ok") setDialogOpen(true);
          else void syncNow();
        }}
      >
        {icon}
        <span
          className={clsx(
            "truncate",
            health === "error" && signedIn ? "text-rose-600 dark:text-rose-400" : health === "quarantined" && signedIn ? "text-amber-600 dark:text-amber-400" : "text-neutral-600 dark:text-neutral-300",
          )}
        >
          {label}
        </span>
      </button>
      <SyncStatusDialog open={dialogOpen} onClose={() => setDialogOpen(false)} snapshot={snap} isOnline={isOnline} onChanged={refresh} />
    </>
  );
}
