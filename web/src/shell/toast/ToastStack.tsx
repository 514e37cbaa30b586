import clsx from "clsx";
import { CircleCheck, CircleExclamationPoint, Info, X } from "lucide-react";
import { createPortal } from "react-dom";
import type { Toast } from "./toastContext";

const ICONS = {
  success: { Icon: CircleCheck, className: "text-emerald-500" },
  error: { Icon: CircleExclamationPoint, className: "text-red-500" },
  info: { Icon: Info, className: "text-sky-500" },
} as const;

/** The toasts, stacked at the bottom centre above everything else, clear of the bottom bars. */
export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  if (toasts.length === 0) return null;
  return createPortal(
    <div
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 bottom-[calc(var(--safe-bottom)+var(--kb-height)+var(--bottom-chrome,0px)+1rem)] z-[100] flex flex-col items-center gap-2 px-4"
    >
      {toasts.map((toast) => {
        const { Icon, className } = ICONS[toast.kind];
        return (
          <div
            key={toast.id}
            role={toast.kind === "error" ? "alert" : "status"}
            data-toast-kind={toast.kind}
            className={clsx(
              "pointer-events-auto flex w-max max-w-[min(28rem,100%)] items-center gap-2.5 rounded-xl border border-neutral-200 bg-white py-2 pl-3 pr-1.5 text-sm text-neutral-800 shadow-lg dark:border-neutral-700 dark:bg-neutral-800 dark:text-neutral-100",
              toast.leaving ? "tk-exit-up" : "tk-enter-up",
            )}
          >
            <Icon size={16} className={clsx("shrink-0", className)} aria-hidden="true" />
            <span className="min-w-0 break-words">{toast.text}</span>
            {toast.action && (
              <button
                type="button"
                className="tk-press shrink-0 rounded-md px-2 py-1 text-sm font-medium text-sky-600 hover:bg-sky-50 dark:text-sky-400 dark:hover:bg-sky-950"
                onClick={() => {
                  onDismiss(toast.id);
                  toast.action?.onClick();
                }}
              >
                {toast.action.label}
              </button>
            )}
            <button
              type="button"
              aria-label="关闭"
              className="tk-press shrink-0 rounded-md p-1 text-neutral-400 hover:bg-neutral-100 hover:text-neutral-600 dark:hover:bg-neutral-700"
              onClick={() => onDismiss(toast.id)}
            >
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>,
    document.body,
  );
}
