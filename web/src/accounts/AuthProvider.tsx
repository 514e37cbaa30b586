import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { registeredAccountSync } from "../sync/accountSync";
import {
  fetchMe,
  loginWithPasswordRequest,
  registerRequest,
  sendSmsCodeRequest,
  verifySmsCodeRequest,
  type AccountUser,
  type AuthResult,
} from "../sync/api/authRequests";
import { clearTokens, getAccessToken, subscribeAccessToken } from "../sync/api/tokenStore";
import { AuthContext, type AuthState, type SignInOptions } from "./authContext";
import { completeSignIn } from "./completeSignIn";

/**
 * The account state of the views. At start it restores the last run's
 * sign-in (tokens from the keyring, then the user from the server); a failed
 * restore leaves the page signed out and the tokens as they are. Whenever the
 * page loses its access token (a refused refresh included) it turns signed
 * out at once.
 */
export function AuthProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<AccountUser | null>(null);
  const [token, setToken] = useState<string | null>(null);
  const [isAuthenticating, setIsAuthenticating] = useState(true);

  useEffect(() => {
    let isCancelled = false;
    void (async () => {
      const stored = await getAccessToken();
      if (stored) {
        try {
          const me = await fetchMe();
          if (!isCancelled) {
            setUser(me);
            setToken(await getAccessToken());
          }
        } catch (error) {
          console.error("[auth] Token restore failed:", error);
        }
      }
      if (!isCancelled) setIsAuthenticating(false);
    })();
    return () => {
      isCancelled = true;
    };
  }, []);

  useEffect(
    () =>
      subscribeAccessToken((next) => {
        if (next) {
          setToken((current) => (current === null ? current : next));
        } else {
          setToken(null);
          setUser(null);
        }
      }),
    [],
  );

  const finish = useCallback(async (result: AuthResult, options?: SignInOptions) => {
    const outcome = await completeSignIn(result, options?.discardLocal ?? false);
    setUser(result.user);
    setToken(result.accessToken);
    return outcome;
  }, []);

  const logout = useCallback(async () => {
    await clearTokens();
    registeredAccountSync()
      ?.resetSyncState()
      .catch((error: unknown) => console.error("[auth] reset sync state failed:", error));
    setToken(null);
    setUser(null);
  }, []);

  const value = useMemo<AuthState>(
    () => ({
      user,
      isAuthenticated: user !== null,
      isAuthenticating,
      token,
      sendCode: (phone) => sendSmsCodeRequest(phone),
      loginWithSms: async (phone, code, options) => finish(await verifySmsCodeRequest(phone, code), options),
      register: async (username, password, options) => finish(await registerRequest(username, password), options),
      loginWithPassword: async (username, password, options) =>
        finish(await loginWithPasswordRequest(username, password), options),
      logout,
    }),
    [user, isAuthenticating, token, finish, logout],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
