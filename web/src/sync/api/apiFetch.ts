// Every call of the front-end to the sync server. It forms the URL, refuses
// calls that need a sign-in when there is none, adds the protocol's headers,
// renews an expired access token once per failing call, turns error answers
// into `HttpError` and answers the parsed JSON. Requests leave through the
// shell's HTTP plug-in: the page's own origin is a custom scheme the server
// need not admit, and nothing here relies on cookies.

import { shellFetch, type ShellFetchInit } from "../../lib/shellFetch";
import { getDeviceId } from "../../native/deviceId";
import { getApiBase } from "./apiBase";
import { HttpError, InvalidAnswerError, NotSignedInError, RouteUnavailableError, type ErrorEnvelope } from "./httpErrors";
import { refreshAccessToken } from "./refreshAccessToken";
import { clearTokens, getAccessToken } from "./tokenStore";

export interface ApiFetchOptions extends ShellFetchInit {
  /** Adds the device id header. */
  withDevice?: boolean;
  /** Set by `apiFetch` itself on its one retry after a refresh. */
  _retried?: boolean;
}

/** The only paths that may be called without an access token. */
export const PUBLIC_PATHS: ReadonlySet<string> = new Set([
  "/v3/auth/login",
  "/v3/auth/register",
  "/v3/auth/sms/send",
  "/v3/auth/sms/verify",
  "/v3/auth/refresh",
]);

// Sign-in answers 401 for a wrong password: that is no expired token.
const NO_REFRESH_PATHS = new Set(["/v3/auth/login", "/v3/auth/register"]);

const SESSION_EXPIRED = "认证已过期，请重新登录";

// Prefixes refused for the rest of the page's life; only "/v3/" is ever added,
// when the server shows it has no such routes at all.
const disabledRoutes = new Set<string>();
let firstDisabledPath: string | undefined;

function normalisePath(path: string): string {
  if (path.startsWith("/v2/") || path.startsWith("/v3/")) return path;
  return path.startsWith("/") ? `/v3${path}` : `/v3/${path}`;
}

// The query string is not part of the route.
function routeOf(path: string): string {
  const end = path.search(/[?#]/);
  return end < 0 ? path : path.slice(0, end);
}

function isDisabled(path: string): boolean {
  for (const prefix of disabledRoutes) if (path.startsWith(prefix)) return true;
  return false;
}

function disableV3(path: string): void {
  if (disabledRoutes.has("/v3/")) return;
  firstDisabledPath = path;
  console.warn(
    `[http] ${path} 返回 404 且无 JSON 信封，判定服务端没有 /v3 路由：本次会话停用同步、块索引与媒体引用上报（部署后刷新页面恢复）。`,
  );
  disabledRoutes.add("/v3/");
}

function parseJson(text: string): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function retryAfter(response: Response): number | undefined {
  if (response.status !== 429) return undefined;
  const header = response.headers.get("Retry-After");
  if (header === null || header.trim() === "") return undefined;
  const seconds = Number(header);
  return Number.isFinite(seconds) && seconds > 0 ? seconds : undefined;
}

function errorMessage(body: unknown, status: number): string {
  const envelope = body as ErrorEnvelope | undefined;
  const inner = envelope?.error?.message;
  if (typeof inner === "string" && inner) return inner;
  const own = envelope?.message;
  if (typeof own === "string" && own) return own;
  return `HTTP ${status}`;
}

/**
 * Calls the sync server at `path` ("sync/pull", "/v3/sync/pull" or a "/v2/"
 * path). Answers the parsed JSON, or undefined for 204. Rejects with
 * `NotSignedInError` or `RouteUnavailableError` (nothing sent), `HttpError`
 * (an error status; 401 "认证已过期，请重新登录" when the sign-in could not
 * be renewed, which also signs the page out), `InvalidAnswerError` (a
 * success whose body is not JSON), or the network error of the request.
 */
export async function apiFetch<T = unknown>(path: string, options: ApiFetchOptions = {}): Promise<T> {
  const fullPath = normalisePath(path);
  const route = routeOf(fullPath);
  const token = await getAccessToken();
  if (!token && !PUBLIC_PATHS.has(route)) throw new NotSignedInError(fullPath);
  if (isDisabled(fullPath)) throw new RouteUnavailableError(fullPath, firstDisabledPath);

  const { withDevice, _retried, headers: callerHeaders, ...init } = options;
  const headers = new Headers({ "Content-Type": "application/json" });
  new Headers(callerHeaders).forEach((value, name) => headers.set(name, value));
  if (token) headers.set("Authorization", `Bearer ${token}`);
  headers.set("X-Sync-Protocol", fullPath.startsWith("/v3/") ? "3" : "2");
  if (withDevice) headers.set("X-Device-Id", getDeviceId());

  const response = await shellFetch(`${getApiBase()}${fullPath}`, { ...init, headers });

  if (response.status === 401 && !_retried && !NO_REFRESH_PATHS.has(route)) {
    await response.body?.cancel().catch(() => {});
    if (await refreshAccessToken(token)) return apiFetch<T>(path, { ...options, _retried: true });
    await clearTokens();
    throw new HttpError(401, SESSION_EXPIRED);
  }

  if (!response.ok) {
    const body = parseJson(await response.text().catch(() => ""));
    if (response.status === 404 && fullPath.startsWith("/v3/") && body === undefined) disableV3(fullPath);
    throw new HttpError(response.status, errorMessage(body, response.status), body, retryAfter(response));
  }

  if (response.status === 204) return undefined as T;
  const text = await response.text();
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new InvalidAnswerError(fullPath, "不是 JSON");
  }
}
