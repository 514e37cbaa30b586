// Replaced when the navigation area lands: a stand-in for its sidebar, the
// sidebar's frame with the product mark and the current workspace's name,
// and in its footer the sync indicator and the account row (the way to sign in).

import { AccountRow } from "../../accounts/AccountRow";
import { SyncIndicator } from "../../accounts/SyncIndicator";
import { useApp } from "../app/appContext";
import { PRODUCT_NAME, ProductMark } from "../ProductMark";

export interface SidebarProps {
  selectedChatId: string | null;
  onOpenSettings: () => void;
  onOpenAuth: () => void;
  onOpenConflicts: () => void;
  onOpenWorkspaceCollab: () => void;
}

export function Sidebar({ onOpenAuth }: SidebarProps) {
  const { workspaces, currentWorkspaceId } = useApp();
  const current = workspaces.find((workspace) => workspace.id === currentWorkspaceId);
  return (
    <aside
      data-testid="sidebar"
      className="flex w-72 shrink-0 flex-col border-r border-neutral-200 bg-neutral-50 p-3 dark:border-neutral-800 dark:bg-neutral-900"
    >
      <div className="flex items-center gap-2.5 px-1 py-1.5">
        <ProductMark size={30} />
        <div className="min-w-0">
          <p className="truncate text-sm font-semibold text-neutral-800 dark:text-neutral-100">{current?.name ?? PRODUCT_NAME}</p>
          <p className="text-[11px] text-neutral-500 dark:text-neutral-400">工作空间</p>
        </div>
      </div>
      <div className="mt-auto space-y-1 border-t border-neutral-200 pt-2 dark:border-neutral-800">
        <SyncIndicator />
        <AccountRow onOpenAuth={onOpenAuth} />
      </div>
    </aside>
  );
}
