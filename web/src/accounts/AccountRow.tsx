import { LogIn, LogOut, UserRound } from "lucide-react";
import { useAuth } from "./authContext";

/** The sidebar's account row: who is signed in and the way out, or the way in. */
export function AccountRow({ onOpenAuth }: { onOpenAuth: () => void }) {
  const { user, logout } = useAuth();

  if (!user) {
    return (
      <button
        type="button"
        data-testid="account-row"
        className="tk-press flex w-full items-center gap-2.5 rounded-lg px-2 py-2 text-left hover:bg-neutral-200/60 dark:hover:bg-neutral-800"
        onClick={onOpenAuth}
      >
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-sky-100 text-sky-700 dark:bg-sky-950 dark:text-sky-300">
          <LogIn size={16} />
        </span>
        <span className="min-w-0">
          <span className="block truncate text-sm font-medium text-neutral-800 dark:text-neutral-100">登录 / 注册</span>
          <span className="block truncate text-[11px] text-neutral-500 dark:text-neutral-400">登录以多端同步</span>
        </span>
      </button>
    );
  }

  return (
    <div data-testid="account-row" className="flex items-center gap-2.5 rounded-lg px-2 py-2">
      <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-emerald-100 text-emerald-700 dark:bg-emerald-950 dark:text-emerald-300">
        <UserRound size={16} />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium text-neutral-800 dark:text-neutral-100">
          {(typeof user.username === "string" && user.username) || (typeof user.phone === "string" && user.phone) || "已登录"}
        </span>
        <span className="block truncate text-[11px] text-neutral-500 dark:text-neutral-400">云同步已开启</span>
      </span>
      <button
        type="button"
        title="退出登录"
        aria-label="退出登录"
        className="tk-press rounded-md p-1.5 text-neutral-500 hover:bg-neutral-200/60 hover:text-neutral-800 dark:hover:bg-neutral-800 dark:hover:text-neutral-100"
        onClick={() => void logout()}
      >
        <LogOut size={16} />
      </button>
    </div>
  );
}
