// The sidebar's sync button: the one-line status; a click syncs at once, or
// opens the status dialog when something needs the user. Its icon and title
// also serve the sync row of the narrow "我" page.

import clsx from "clsx";
import { Cloud, CloudOff, LoaderCircle, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { useApp } from "../shell/app/appContext";
import type { SyncStateSnapshot } from "../sync/syncEngine";
import { syncStatusLabel, useSyncStatus } from "../sync/syncStatus";
import { useAuth } from "./authContext";
import { SyncStatusDialog } from "./SyncStatusDialog";

interface SyncStateProps {
  signedIn: boolean;
  isOnline: boolean;
  syncing: boolean;
  snap: SyncStateSnapshot | null;
}

/** The state icon of the sync status, as the sidebar and the "我" page show it. */
export function SyncStateIcon({ signedIn, isOnline, syncing, snap }: SyncStateProps) {
  const health = snap?.health ?? "ok";
  if (!signedIn) return <Cloud size={16} className="text-neutral-400" />;
  if (!isOnline) return <CloudOff size={16} className="text-amber-500" />;
  if (syncing) return <LoaderCircle size={16} className="animate-spin text-sky-500" />;
  if (health === "quarantined") return <TriangleAlert size={16} className="text-amber-500" />;
  if (health === "error") return <TriangleAlert size={16} className="text-rose-500" />;
  return <Cloud size={16} className={snap && snap.pendingCount > 0 ? "text-amber-500" : "text-emerald-500"} />;
}

/** The hover title of the sync status. */
export function syncStateTitle(signedIn: boolean, snap: SyncStateSnapshot | null): string {
  return !signedIn ? "登录后开启云同步" : snap && snap.health !== "ok" ? "查看同步问题" : "点击立即同步";
}

export function SyncIndicator() {
  const { user } = useAuth();
  const { isOnline } = useApp();
  const signedIn = user !== null;
  const { snap, syncing, refresh, syncNow } = useSyncStatus(signedIn);
  const [dialogOpen, setDialogOpen] = useState(false);
  const health = snap?.health ?? "ok";
  const label = syncStatusLabel(snap, signedIn, isOnline);

  return (
    <>
      <button
        type="button"
        data-testid="sync-indicator"
        title={syncStateTitle(signedIn, snap)}
        disabled={!signedIn}
        className="tk-press flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-xs hover:bg-neutral-200/60 disabled:cursor-default disabled:hover:bg-transparent dark:hover:bg-neutral-800"
        onClick={() => {
          if (snap && health !== "ok") setDialogOpen(true);
          else void syncNow();
        }}
      >
        <SyncStateIcon signedIn={signedIn} isOnline={isOnline} syncing={syncing} snap={snap} />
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
