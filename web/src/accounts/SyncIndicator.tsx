// The sidebar's sync button: the one-line status; a click syncs at once, or
// opens the status dialog when something needs the user.

import clsx from "clsx";
import { useSyncControl } from "./useSyncControl";

export function SyncIndicator() {
  const sync = useSyncControl();
  return (
    <>
      <button
        type="button"
        data-testid="sync-indicator"
        title={sync.title}
        disabled={!sync.isSignedIn}
        className="tk-press flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-xs hover:bg-neutral-200/60 disabled:cursor-default disabled:hover:bg-transparent dark:hover:bg-neutral-800"
        onClick={sync.activate}
      >
        {sync.icon}
        <span
          className={clsx(
            "truncate",
            sync.tone === "error" ? "text-rose-600 dark:text-rose-400" : sync.tone === "warning" ? "text-amber-600 dark:text-amber-400" : "text-neutral-600 dark:text-neutral-300",
          )}
        >
          {sync.label}
        </span>
      </button>
      {sync.dialog}
    </>
  );
}
