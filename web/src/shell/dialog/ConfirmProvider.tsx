import clsx from "clsx";
import { useCallback, useRef, useState, type ReactNode } from "react";
import { ConfirmContext, type ConfirmRequest } from "./confirmContext";
import { DialogFrame } from "./DialogFrame";

/**
 * Shows one confirmation at a time. A request made while another is open
 * replaces it, and the replaced one answers false.
 */
export function ConfirmProvider({ children }: { children: ReactNode }) {
  // The request stays after it is answered, so the dialog keeps its text while it fades.
  const [shown, setShown] = useState<{ request: ConfirmRequest; open: boolean } | null>(null);
  const resolveOpen = useRef<((confirmed: boolean) => void) | null>(null);

  const settle = useCallback((confirmed: boolean) => {
    const resolve = resolveOpen.current;
    if (!resolve) return;
    resolveOpen.current = null;
    setShown((current) => current && { ...current, open: false });
    resolve(confirmed);
  }, []);

  const confirm = useCallback(
    (request: ConfirmRequest) =>
      new Promise<boolean>((resolve) => {
        resolveOpen.current?.(false);
        resolveOpen.current = resolve;
        setShown({ request, open: true });
      }),
    [],
  );

  const request = shown?.request;

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      <DialogFrame
        open={shown?.open ?? false}
        onClose={() => settle(false)}
        width="max-w-sm"
        footer={
          request && (
            <>
              <button
                type="button"
                autoFocus={request.danger}
                className="tk-press rounded-lg px-3.5 py-2 text-sm font-medium text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800"
                onClick={() => settle(false)}
              >
                {request.cancelText ?? "取消"}
              </button>
              <button
                type="button"
                autoFocus={!request.danger}
                className={clsx(
                  "tk-press rounded-lg px-3.5 py-2 text-sm font-medium text-white",
                  request.danger ? "bg-red-600 hover:bg-red-700" : "bg-sky-600 hover:bg-sky-700",
                )}
                onClick={() => settle(true)}
              >
                {request.confirmText ?? "确定"}
              </button>
            </>
          )
        }
      >
        {request && (
          <div>
            <h2 className="text-base font-semibold">{request.title}</h2>
            {request.message && (
              <p className="mt-2 whitespace-pre-wrap text-sm text-neutral-600 dark:text-neutral-400">{request.message}</p>
            )}
          </div>
        )}
      </DialogFrame>
    </ConfirmContext.Provider>
  );
}
