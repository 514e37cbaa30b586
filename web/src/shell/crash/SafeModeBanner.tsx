import { useState } from "react";
import { reloadPage } from "../slots/reloadPage";
import { exitSafeMode, isSafeMode } from "./safeMode";

/** The amber banner across the top of the window while safe mode is on. */
export function SafeModeBanner() {
  // Safe mode only changes through a reload, so reading it once per mount suffices.
  const [isOn] = useState(isSafeMode);
  if (!isOn) return null;

  const handleExit = () => {
    exitSafeMode();
    reloadPage();
  };

  return (
    <div
      role="status"
      className="flex shrink-0 items-center justify-center gap-3 bg-amber-100 px-4 pb-1 pt-[calc(var(--safe-top)+0.25rem)] text-xs text-amber-900 dark:bg-amber-900/60 dark:text-amber-100"
    >
      <span>安全模式：已跳过恢复上次打开的笔记</span>
      <button
        type="button"
        className="tk-press rounded px-2 py-0.5 font-medium underline underline-offset-2 hover:bg-amber-200 dark:hover:bg-amber-800"
        onClick={handleExit}
      >
        退出安全模式
      </button>
    </div>
  );
}
