import { createContext, useContext } from "react";

export interface ConfirmRequest {
  title: string;
  message?: string;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
}

/** Answers true when confirmed, false when cancelled or dismissed. */
export type Confirm = (request: ConfirmRequest) => Promise<boolean>;

export const ConfirmContext = createContext<Confirm | null>(null);

/** Asks the user a yes-or-no question. Throws outside `ConfirmProvider`. */
export function useConfirm(): Confirm {
  const value = useContext(ConfirmContext);
  if (!value) throw new Error("useConfirm 必须在 ConfirmProvider 内使用");
  return value;
}
