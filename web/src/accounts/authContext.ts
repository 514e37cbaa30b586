import { createContext, useContext } from "react";
import type { AccountAdoption } from "../sync/accountSync";
import type { AccountUser } from "../sync/api/authRequests";

export interface SignInOptions {
  /** Discard the local data of another account (after the user agreed). */
  discardLocal?: boolean;
}

/** What a sign-in answers when the engine would discard nothing. */
export type SignInOutcome = Exclude<AccountAdoption, "needs-decision">;

export interface AuthState {
  user: AccountUser | null;
  /** A user is set. */
  isAuthenticated: boolean;
  /** True until the sign-in of the last run has been restored (or found absent). */
  isAuthenticating: boolean;
  token: string | null;
  sendCode(phone: string): Promise<void>;
  loginWithSms(phone: string, code: string, options?: SignInOptions): Promise<SignInOutcome>;
  register(username: string, password: string, options?: SignInOptions): Promise<SignInOutcome>;
  loginWithPassword(username: string, password: string, options?: SignInOptions): Promise<SignInOutcome>;
  logout(): Promise<void>;
}

export const AuthContext = createContext<AuthState | null>(null);

/** The account state of the views. Throws outside `AuthProvider`. */
export function useAuth(): AuthState {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth 必须在 AuthProvider 内使用");
  return value;
}
