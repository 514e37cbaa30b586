import clsx from "clsx";
import { Check, Pencil, Plus, Trash2, Users } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { useBackHandler } from "../shell/back/useBackHandler";
import type { ListedWorkspace } from "./listedWorkspaces";

export const LOST_ACCESS_TAG = "已失去访问 · 只读";

export interface WorkspaceMenuProps {
  workspaces: readonly ListedWorkspace[];
  currentId: string | null;
  canDelete: boolean;
  onClose(): void;
  onSwitch(id: string): void;
  onCreate(): void;
  onRename(): void;
  onCollaborate(): void;
  onDelete(): void;
}

function MenuAction({ icon, label, isDangerous, onClick }: { icon: ReactNode; label: string; isDangerous?: boolean; onClick(): void }) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={onClick}
      className={clsx(
        "flex w-full items-center gap-2.5 rounded-lg px-2.5 py-1.5 text-left text-sm",
        isDangerous ? "text-red-600 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-950/50" : "text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800",
      )}
    >
      {icon}
      {label}
    </button>
  );
}

/** The sidebar's workspace menu: the workspaces, then create, rename, collaboration and delete. */
export function WorkspaceMenu(props: WorkspaceMenuProps) {
  const { workspaces, currentId, canDelete, onClose } = props;
  useBackHandler(true, onClose);
  // The desktop program sends no back action: Escape is its keyboard way out.
  useEffect(() => {
    const handleKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", handleKey);
    return () => document.removeEventListener("keydown", handleKey);
  }, [onClose]);
  const run = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <>
      <div className="fixed inset-0 z-40" onClick={onClose} />
      <div
        role="menu"
        aria-label="工作空间"
        className="tk-enter-fade absolute left-2 right-2 top-full z-50 mt-1 rounded-xl border border-neutral-200 bg-white p-1 shadow-lg shadow-neutral-900/10 dark:border-neutral-700 dark:bg-neutral-900 dark:shadow-black/40"
      >
        <div className="max-h-64 overflow-y-auto">
          {workspaces.map((workspace) => (
            <button
              key={workspace.id}
              type="button"
              role="menuitemradio"
              aria-checked={workspace.id === currentId}
              onClick={run(() => props.onSwitch(workspace.id))}
              className="flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-left hover:bg-neutral-100 dark:hover:bg-neutral-800"
            >
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm text-neutral-800 dark:text-neutral-100">{workspace.name}</span>
                {workspace.noAccessAt != null && <span className="block text-[11px] text-amber-600 dark:text-amber-400">{LOST_ACCESS_TAG}</span>}
              </span>
              {workspace.id === currentId && <Check size={14} className="shrink-0 text-sky-600 dark:text-sky-400" />}
            </button>
          ))}
        </div>
        <div className="my-1 border-t border-neutral-100 dark:border-neutral-800" />
        <MenuAction icon={<Plus size={14} />} label=" 新建工作空间" onClick={run(props.onCreate)} />
        {currentId && <MenuAction icon={<Pencil size={14} />} label=" 重命名" onClick={run(props.onRename)} />}
        {currentId && <MenuAction icon={<Users size={14} />} label=" 空间协作…" onClick={run(props.onCollaborate)} />}
        {canDelete && <MenuAction icon={<Trash2 size={14} />} label=" 删除工作空间" isDangerous onClick={run(props.onDelete)} />}
      </div>
    </>
  );
}
