// The access and refresh tokens. They are secrets, so they live in the
// desktop keyring (never in web storage) and are mirrored in memory:
// - the first read loads both from the keyring; until then `peekAccessToken`
//   answers null;
// - a write changes memory at once and then the keyring, writes in the order
//   they were made;
// - without a keyring (none on the desktop, or outside the shell) the tokens
//   live in memory for this run only;
// - `reloadTokens` reads the keyring again once the queued writes are done,
//   so a refresh that waited for another page finds that page's tokens.

import { deleteSecret, readSecret, storeSecret } from "../../lib/keyring";

const ACCESS_TOKEN_KEY = "tarnwick.access_token";
const REFRESH_TOKEN_KEY = "tarnwick.refresh_token";

let accessToken: string | null = null;
let refreshToken: string | null = null;
let loading: Promise<void> | null = null;
let hasKeyring = true;
let writes: Promise<void> = Promise.resolve();
const listeners = new Set<(token: string | null) => void>();

function noKeyring(error: unknown): void {
  if (hasKeyring) console.warn("[auth] 系统钥匙串不可用，登录状态只保留到本次运行结束:", error);
  hasKeyring = false;
}

async function readBoth(): Promise<void> {
  if (!hasKeyring) return;
  try {
    const [access, refresh] = await Promise.all([readSecret(ACCESS_TOKEN_KEY), readSecret(REFRESH_TOKEN_KEY)]);
    const changed = (access || null) !== accessToken;
    accessToken = access || null;
    refreshToken = refresh || null;
    if (changed) notify();
  } catch (error) {
    noKeyring(error);
  }
}

function loaded(): Promise<void> {
  loading ??= readBoth();
  return loading;
}

function notify(): void {
  for (const listener of [...listeners]) {
    try {
      listener(accessToken);
    } catch (error) {
      console.error("[auth] token listener failed:", error);
    }
  }
}

function persist(name: string, value: string | null): Promise<void> {
  writes = writes.then(async () => {
    if (!hasKeyring) return;
    try {
      if (value) await storeSecret(name, value);
      else await deleteSecret(name);
    } catch (error) {
      noKeyring(error);
    }
  });
  return writes;
}

function changeAccess(value: string | null): Promise<void> {
  const next = value || null;
  const changed = next !== accessToken;
  accessToken = next;
  // A write made before the first load finished must not be overwritten by it.
  loading ??= Promise.resolve();
  if (changed) notify();
  return persist(ACCESS_TOKEN_KEY, next);
}

function changeRefresh(value: string | null): Promise<void> {
  refreshToken = value || null;
  loading ??= Promise.resolve();
  return persist(REFRESH_TOKEN_KEY, refreshToken);
}

/** The access token, loading the tokens on first use; null when signed out. */
export async function getAccessToken(): Promise<string | null> {
  await loaded();
  return accessToken;
}

/** The access token in memory now; null before the first load. */
export function peekAccessToken(): string | null {
  return accessToken;
}

/** The refresh token, loading the tokens on first use. */
export async function getRefreshToken(): Promise<string | null> {
  await loaded();
  return refreshToken;
}

/** Stores the access token; an empty or absent value removes it. Resolves once it is kept. */
export function setAccessToken(value: string | null | undefined): Promise<void> {
  return changeAccess(value ?? null);
}

/** Stores the refresh token; an empty or absent value removes it. */
export function setRefreshToken(value: string | null | undefined): Promise<void> {
  return changeRefresh(value ?? null);
}

/** Removes both tokens: the page is signed out. */
export async function clearTokens(): Promise<void> {
  await Promise.all([changeAccess(null), changeRefresh(null)]);
}

/** Reads the keyring again, after the writes already queued. */
export async function reloadTokens(): Promise<void> {
  await loaded();
  await writes;
  await readBoth();
}

/**
 * Calls `listener` with the new access token whenever this page's token
 * changes (sign-in, refresh, sign-out, a refused refresh). Answers the
 * unsubscribe function.
 */
export function subscribeAccessToken(listener: (token: string | null) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
