// The account endpoints of the sync server.

import { apiFetch } from "./apiFetch";
import { InvalidAnswerError } from "./httpErrors";

/** The server's user object; the views use `id` and a display name. */
export interface AccountUser {
  id: string;
  username?: string | null;
  phone?: string | null;
  email?: string | null;
  [key: string]: unknown;
}

/** The answer of login, registration and SMS verification. */
export interface AuthResult {
  accessToken: string;
  refreshToken: string;
  user: AccountUser;
}

function isUser(value: unknown): value is AccountUser {
  const id = (value as { id?: unknown } | null)?.id;
  return typeof value === "object" && value !== null && typeof id === "string" && id !== "";
}

// A sign-in answer is only used whole: without both tokens and a user id
// nothing of it is stored.
function authResult(path: string, answer: unknown): AuthResult {
  const result = answer as Partial<AuthResult> | null;
  if (typeof result?.accessToken !== "string" || !result.accessToken) {
    throw new InvalidAnswerError(path, "缺少访问令牌");
  }
  if (typeof result.refreshToken !== "string" || !result.refreshToken) {
    throw new InvalidAnswerError(path, "缺少刷新令牌");
  }
  if (!isUser(result.user)) throw new InvalidAnswerError(path, "缺少用户 ID");
  return { accessToken: result.accessToken, refreshToken: result.refreshToken, user: result.user };
}

function post(path: string, body: unknown, withDevice: boolean): Promise<unknown> {
  return apiFetch(path, { method: "POST", body: JSON.stringify(body), withDevice });
}

export async function loginWithPasswordRequest(username: string, password: string): Promise<AuthResult> {
  const path = "/v3/auth/login";
  return authResult(path, await post(path, { username, password }, true));
}

export async function registerRequest(username: string, password: string): Promise<AuthResult> {
  const path = "/v3/auth/register";
  return authResult(path, await post(path, { username, password }, true));
}

export async function sendSmsCodeRequest(phone: string): Promise<void> {
  await post("/v3/auth/sms/send", { phone }, false);
}

export async function verifySmsCodeRequest(phone: string, code: string): Promise<AuthResult> {
  const path = "/v3/auth/sms/verify";
  return authResult(path, await post(path, { phone, code }, true));
}

/** The signed-in user. */
export async function fetchMe(): Promise<AccountUser> {
  const path = "/v3/auth/me";
  const user = await apiFetch(path);
  if (!isUser(user)) throw new InvalidAnswerError(path, "缺少用户 ID");
  return user;
}
