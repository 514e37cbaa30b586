import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { reloadPage } from "../slots/reloadPage";
import { recordCrash, type CrashRecord } from "./crashLog";
import { enterSafeMode } from "./safeMode";
import { isSchedulingWarning } from "./schedulingWarning";

function messageCandidates(event: ErrorEvent): unknown[] {
  const error: unknown = event.error;
  const errorMessage = typeof error === "object" && error !== null ? (error as { message?: unknown }).message : undefined;
  return [event.message, error, errorMessage];
}

function rejectionCandidates(event: PromiseRejectionEvent): unknown[] {
  const reason: unknown = event.reason;
  const reasonMessage = typeof reason === "object" && reason !== null ? (reason as { message?: unknown }).message : undefined;
  return [reason, reasonMessage];
}

/**
 * Listens for errors no view caught (uncaught exceptions and unhandled
 * rejections) for the life of the page: records each one and shows a notice
 * offering a safe-mode restart. Failed resource loads and the browser's
 * ResizeObserver warning are not errors of the page and are left alone.
 */
export function CrashNotice() {
  const [record, setRecord] = useState<CrashRecord | null>(null);

  useEffect(() => {
    const handleError = (event: ErrorEvent) => {
      if (event.target instanceof Element) return;
      if (messageCandidates(event).some(isSchedulingWarning)) {
        console.debug("[crash] 忽略浏览器调度告警:", event.message);
        return;
      }
      const error: unknown = event.error ?? event.message;
      console.error("[crash] 未捕获异常:", error);
      setRecord(recordCrash(error));
    };
    const handleRejection = (event: PromiseRejectionEvent) => {
      if (rejectionCandidates(event).some(isSchedulingWarning)) {
        console.debug("[crash] 忽略浏览器调度告警:", event.reason);
        return;
      }
      console.error("[crash] 未处理的 Promise 拒绝:", event.reason);
      setRecord(recordCrash(event.reason));
    };
    // Capture phase, so that resource errors (which do not bubble) are seen and can be told apart.
    window.addEventListener("error", handleError, true);
    window.addEventListener("unhandledrejection", handleRejection);
    return () => {
      window.removeEventListener("error", handleError, true);
      window.removeEventListener("unhandledrejection", handleRejection);
    };
  }, []);

  if (!record) return null;

  const handleSafeRestart = () => {
    enterSafeMode();
    reloadPage();
  };
  const handleHide = () => setRecord(null);

  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-[calc(var(--safe-bottom)+5rem)] z-[70] flex justify-center px-4">
      <div
        role="alert"
        className="tk-enter-up pointer-events-auto w-full max-w-md rounded-xl border border-amber-300 bg-white p-4 shadow-lg dark:border-amber-700 dark:bg-neutral-900"
      >
        <div className="flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <p className="text-sm font-semibold text-neutral-900 dark:text-neutral-100">界面刚出现一个错误</p>
            <p className="mt-1 break-words text-xs text-neutral-600 dark:text-neutral-400">{record.message}</p>
          </div>
          <button
            type="button"
            aria-label="关闭提示"
            className="tk-press rounded-md p-1 text-neutral-500 hover:bg-neutral-100 dark:hover:bg-neutral-800"
            onClick={handleHide}
          >
            <X size={16} />
          </button>
        </div>
        <div className="mt-3 flex justify-end gap-2">
          <button
            type="button"
            className="tk-press rounded-lg px-3 py-1.5 text-xs font-medium text-neutral-600 hover:bg-neutral-100 dark:text-neutral-300 dark:hover:bg-neutral-800"
            onClick={handleHide}
          >
            忽略
          </button>
          <button
            type="button"
            className="tk-press rounded-lg bg-amber-500 px-3 py-1.5 text-xs font-medium text-white hover:bg-amber-600"
            onClick={handleSafeRestart}
          >
            安全模式重启
          </button>
        </div>
      </div>
    </div>
  );
}
