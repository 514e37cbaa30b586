import { AccountSwitchRequiredError, registeredAccountSync } from "../sync/accountSync";
import type { AuthResult } from "../sync/api/authRequests";
import { setAccessToken, setRefreshToken } from "../sync/api/tokenStore";
import type { SignInOutcome } from "./authContext";

/**
 * Finishes a sign-in whose request answered `result`: the sync engine adopts
 * the account first, and only then are the tokens stored and a sync run and
 * the event stream started; resolves once the tokens are in the keyring.
 * Rejects with `AccountSwitchRequiredError`, storing nothing, when the device
 * holds unsent changes of another account and `discardLocal` is false.
 */
export async function completeSignIn(result: AuthResult, discardLocal: boolean): Promise<SignInOutcome> {
  const engine = registeredAccountSync();
  const adoption = engine ? await engine.adoptAccount(result.user.id, discardLocal) : "first";
  if (adoption === "needs-decision") {
    const summary = await engine!.unsyncedSummary();
    throw new AccountSwitchRequiredError(summary.pendingCount + summary.quarantinedCount);
  }
  // Both tokens are in memory at once and reach the keyring in this order;
  // the first run needs only the memory, so it does not wait for the keyring.
  const stored = Promise.all([setRefreshToken(result.refreshToken), setAccessToken(result.accessToken)]);
  if (engine) {
    engine.sync().catch((error: unknown) => console.error("[auth] post-login sync failed:", error));
    engine.startStream();
  }
  await stored;
  return adoption;
}
