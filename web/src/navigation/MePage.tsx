import clsx from "clsx";
import { Check, ChevronRight, GitMerge, LogOut, Pencil, Plus, Settings, Trash2, UserRound, Users } from "lucide-react";
import type { ReactNode } from "react";
import { useAuth } from "../accounts/authContext";
import { useSyncControl } from "../accounts/useSyncControl";
import type { LayoutContext } from "../shell/layout/layoutContext";
import { conflictBadge, useOpenConflictCount } from "../sync/useConflictCount";
import { useWorkspaceActions } from "./useWorkspaceActions";
import { LOST_ACCESS_TAG } from "./WorkspaceMenu";
import { WorkspaceNameDialog } from "./WorkspaceNameDialog";

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mt-5">
      <h2 className="px-1 pb-1.5 text-xs font-medium text-neutral-500 dark:text-neutral-400">{title}</h2>
      <div className="divide-y divide-neutral-100 overflow-hidden rounded-2xl border border-neutral-200 bg-white dark:divide-neutral-800 dark:border-neutral-800 dark:bg-neutral-900">{children}</div>
    </section>
  );
}

interface RowProps {
  icon: ReactNode;
  label: string;
  title?: string;
  detail?: ReactNode;
  trailing?: ReactNode;
  isDangerous?: boolean;
  disabled?: boolean;
  onClick(): void;
}

function Row({ icon, label, title, detail, trailing, isDangerous, disabled, onClick }: RowProps) {
  return (
    <button
      type="button"
      title={title}
      disabled={disabled}
      onClick={onClick}
      className={clsx(
        "flex w-full items-center gap-3 px-4 py-3 text-left text-sm hover:bg-neutral-50 disabled:opacity-40 disabled:hover:bg-transparent dark:hover:bg-neutral-800/60",
        isDangerous ? "text-red-600 dark:text-red-400" : "text-neutral-800 dark:text-neutral-100",
      )}
    >
      <span className="flex w-5 shrink-0 justify-center text-neutral-500 dark:text-neutral-400">{icon}</span>
      <span className="min-w-0 flex-1">
        <span className="block truncate">{label}</span>
        {detail && <span className="block truncate text-[11px] text-neutral-500 dark:text-neutral-400">{detail}</span>}
      </span>
      {trailing ?? <ChevronRight size={15} className="shrink-0 text-neutral-300 dark:text-neutral-600" />}
    </button>
  );
}

/** "我": account, sync, workspaces and settings on narrow windows. */
export function MePage({ layout }: { layout: LayoutContext }) {
  const { user, logout } = useAuth();
  const workspaces = useWorkspaceActions();
  const conflicts = useOpenConflictCount();
  const sync = useSyncControl();
  const userName = user ? (typeof user.username === "string" && user.username) || (typeof user.phone === "string" && user.phone) || "已登录" : null;

  return (
    <div data-testid="me-page" className="h-full overflow-y-auto bg-neutral-50 px-4 pb-8 pt-4 dark:bg-neutral-950">
      <h1 className="text-lg font-semibold text-neutral-900 dark:text-neutral-50">我</h1>
      <div className="mt-3 flex items-center gap-3 rounded-2xl border border-neutral-200 bg-white p-4 dark:border-neutral-800 dark:bg-neutral-900">
        <span className={clsx("flex h-11 w-11 shrink-0 items-center justify-center rounded-full", user ? "bg-emerald-100 text-emerald-700 dark:bg-emerald-950 dark:text-emerald-300" : "bg-neutral-100 text-neutral-500 dark:bg-neutral-800 dark:text-neutral-400")}>
          <UserRound size={20} />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-base font-medium text-neutral-900 dark:text-neutral-50">{userName ?? "未登录"}</span>
          <span className="block truncate text-xs text-neutral-500 dark:text-neutral-400">{user ? "云同步已开启" : "登录后可在多台设备间同步"}</span>
        </span>
        {user ? (
          <button type="button" onClick={() => void logout()} className="tk-press flex items-center gap-1 rounded-full border border-neutral-200 px-3 py-1.5 text-sm text-neutral-700 dark:border-neutral-700 dark:text-neutral-200">
            <LogOut size={14} /> 退出
          </button>
        ) : (
          <button type="button" onClick={layout.openAuth} className="tk-press rounded-full bg-sky-600 px-4 py-1.5 text-sm font-medium text-white hover:bg-sky-700">
            登录
          </button>
        )}
      </div>

      <Section title="同步">
        <Row
          icon={sync.icon}
          label="云同步"
          title={sync.title}
          detail={
            <span className={clsx(sync.tone === "error" && "text-rose-600 dark:text-rose-400", sync.tone === "warning" && "text-amber-600 dark:text-amber-400")}>{sync.label}</span>
          }
          onClick={sync.isSignedIn ? sync.activate : layout.openAuth}
        />
        <Row
          icon={<GitMerge size={16} className={clsx(conflicts > 0 && "text-amber-500")} />}
          label="冲突中心"
          trailing={
            conflicts > 0 ? (
              <span className="rounded-full bg-amber-500 px-1.5 text-[11px] font-semibold leading-5 text-white">{conflictBadge(conflicts)}</span>
            ) : (
              <span className="text-xs text-neutral-400">无</span>
            )
          }
          onClick={layout.openConflicts}
        />
        <Row icon={<Users size={16} />} label="空间协作" detail="成员与共享" onClick={() => layout.openSettings("sync")} />
      </Section>

      <Section title="工作空间">
        {workspaces.workspaces.map((workspace) => (
          <Row
            key={workspace.id}
            icon={workspace.id === workspaces.current?.id ? <Check size={16} className="text-sky-600 dark:text-sky-400" /> : <span />}
            label={workspace.name}
            detail={workspace.noAccessAt != null ? LOST_ACCESS_TAG : undefined}
            trailing={<span />}
            onClick={() => workspaces.switchTo(workspace.id)}
          />
        ))}
        <Row icon={<Plus size={16} />} label="新建工作空间" onClick={workspaces.openCreate} />
        <Row icon={<Pencil size={16} />} label="重命名当前空间" disabled={!workspaces.current} onClick={() => void workspaces.openRename()} />
        {workspaces.canDelete && <Row icon={<Trash2 size={16} />} label="删除当前空间" isDangerous onClick={() => void workspaces.deleteCurrent()} />}
      </Section>

      <Section title="设置">
        <Row icon={<Settings size={16} />} label="设置" onClick={() => layout.openSettings("general")} />
      </Section>
      {sync.dialog}
      <WorkspaceNameDialog request={workspaces.nameRequest} onClose={workspaces.closeName} onConfirm={(request, text) => void workspaces.confirmName(request, text)} />
    </div>
  );
}
