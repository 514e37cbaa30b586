import { createContext, useContext } from "react";

export type ToastKind = "success" | "error" | "info";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  action?: ToastAction;
  leaving: boolean;
}

export interface ToastApi {
  /** Shows a toast; answers its id. */
  show(text: string, kind?: ToastKind, action?: ToastAction): number;
  success(text: string): number;
  error(text: string): number;
  info(text: string, action?: ToastAction): number;
}

export const ToastContext = createContext<ToastApi | null>(null);

/** Short messages at the bottom of the window. Throws outside `ToastProvider`. */
export function useToast(): ToastApi {
  const value = useContext(ToastContext);
  if (!value) throw new Error("useToast 必须在 ToastProvider 内使用");
  return value;
}
