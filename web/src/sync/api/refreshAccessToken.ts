// Renewing the access token with the refresh token. Single-flight within the
// page and, through a Web Lock, exclusive across the pages of the origin: a
// page that waited finds the newer token already stored instead of spending
// the (rotating) refresh token a second time.

import { shellFetch } from "../../lib/shellFetch";
import { getDeviceId } from "../../native/deviceId";
import { getApiBase } from "./apiBase";
import { getAccessToken, getRefreshToken, reloadTokens, setAccessToken, setRefreshToken } from "./tokenStore";

const REFRESH_LOCK = "tarnwick:token-refresh";

let inFlight: Promise<boolean> | null = null;

async function withRefreshLock(run: () => Promise<boolean>): Promise<boolean> {
  const locks = typeof navigator === "undefined" ? undefined : navigator.locks;
  if (!locks) return run();
  return await locks.request(REFRESH_LOCK, { mode: "exclusive" }, run);
}

async function refreshOnce(failedToken: string | null | undefined): Promise<boolean> {
  try {
    await reloadTokens();
    const current = await getAccessToken();
    if (failedToken && current && current !== failedToken) return true;
    const refreshToken = await getRefreshToken();
    if (!refreshToken) return false;
    const response = await shellFetch(`${getApiBase()}/v3/auth/refresh`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Sync-Protocol": "3", "X-Device-Id": getDeviceId() },
      body: JSON.stringify({ refreshToken }),
    });
    if (!response.ok) {
      await response.body?.cancel().catch(() => {});
      return false;
    }
    const answer = (await response.json()) as { accessToken?: unknown; refreshToken?: unknown };
    if (typeof answer?.accessToken !== "string" || !answer.accessToken) return false;
    await setRefreshToken(typeof answer.refreshToken === "string" ? answer.refreshToken : null);
    await setAccessToken(answer.accessToken);
    return true;
  } catch (error) {
    console.error("[http] Failed to refresh token:", error);
    return false;
  }
}

/**
 * Renews the access token after `failedToken` was refused. Answers true when
 * a usable newer access token is now stored; never rejects.
 */
export function refreshAccessToken(failedToken?: string | null): Promise<boolean> {
  if (inFlight) return inFlight;
  const run = withRefreshLock(() => refreshOnce(failedToken)).finally(() => {
    inFlight = null;
  });
  inFlight = run;
  return run;
}
