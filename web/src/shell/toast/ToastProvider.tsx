import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ToastContext, type Toast, type ToastAction, type ToastApi, type ToastKind } from "./toastContext";
import { ToastStack } from "./ToastStack";

export const TOAST_DURATION_MS = 3200;
export const TOAST_WITH_ACTION_DURATION_MS = 8000;
export const TOAST_LEAVE_MS = 180;

/** Owns the page's toasts: adds them, dismisses them on time, and shows them. */
export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(1);
  const leaving = useRef(new Set<number>());
  const timers = useRef(new Set<number>());

  const later = useCallback((run: () => void, ms: number) => {
    const timer = window.setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) window.clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const dismiss = useCallback(
    (id: number) => {
      if (leaving.current.has(id)) return;
      leaving.current.add(id);
      setToasts((list) => list.map((toast) => (toast.id === id ? { ...toast, leaving: true } : toast)));
      later(() => {
        leaving.current.delete(id);
        setToasts((list) => list.filter((toast) => toast.id !== id));
      }, TOAST_LEAVE_MS);
    },
    [later],
  );

  const show = useCallback(
    (text: string, kind: ToastKind = "info", action?: ToastAction) => {
      const id = nextId.current++;
      setToasts((list) => [...list, { id, kind, text, action, leaving: false }]);
      later(() => dismiss(id), action ? TOAST_WITH_ACTION_DURATION_MS : TOAST_DURATION_MS);
      return id;
    },
    [dismiss, later],
  );

  const api = useMemo<ToastApi>(
    () => ({
      show,
      success: (text) => show(text, "success"),
      error: (text) => show(text, "error"),
      info: (text, action) => show(text, "info", action),
    }),
    [show],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      <ToastStack toasts={toasts} onDismiss={dismiss} />
    </ToastContext.Provider>
  );
}
