// The texts a failed collaboration call shows. The server's codes decide
// first; the status only where the code says nothing the user can act on.

import { HttpError, type ErrorEnvelope } from "../../sync/api/httpErrors";

/** The server's collaboration error codes and what the user reads for each. */
export const WORKSPACE_ERROR_TEXTS: Readonly<Record<string, string>> = {
  FORBIDDEN: "没有权限执行该操作（仅空间所有者可邀请或移除成员）",
  WORKSPACE_NOT_SHARED: "个人空间需先转为共享空间才能邀请成员",
  WORKSPACE_ALREADY_SHARED: "该空间已经是共享空间",
  OWNER_MUST_TRANSFER: "空间所有者不能直接退出，需先转让所有权或删除空间",
  CANNOT_REMOVE_OWNER: "不能移除空间所有者",
  INVITE_INVALID: "邀请令牌无效、已被使用或已过期",
  MEMBER_NOT_FOUND: "该成员已不在空间中",
  NOT_FOUND: "资源不存在或已失效",
  RATE_LIMITED: "操作过于频繁，请稍后再试",
  SCHEMA_VIOLATION: "请求参数不合法",
};

const STATUS_TEXTS: Readonly<Record<number, string>> = {
  401: "登录已过期，请重新登录",
  403: "没有权限执行该操作",
  404: "资源不存在或已失效",
  429: "操作过于频繁，请稍后再试",
};

// The server's own message: the envelope's, never the client's "HTTP 409"
// stand-in, so that the fallback shows when the server gave none.
function serverMessage(error: HttpError): string | null {
  const message = (error.body as ErrorEnvelope | undefined)?.error?.message;
  return typeof message === "string" && message.trim() ? message : null;
}

// A fetch that never reached the server rejects with the web view's TypeError.
const isNetworkFailure = (error: unknown) => error instanceof TypeError;

/** The message to show for `error`, a failed collaboration call; `fallback` when nothing better is known. */
export function workspaceErrorMessage(error: unknown, fallback = "操作失败"): string {
  if (error instanceof HttpError) {
    if (error.code && Object.hasOwn(WORKSPACE_ERROR_TEXTS, error.code)) return WORKSPACE_ERROR_TEXTS[error.code];
    if (STATUS_TEXTS[error.status]) return STATUS_TEXTS[error.status];
    if (error.status === 409) return serverMessage(error) ?? "当前空间状态不允许该操作";
    if (error.status >= 500) return "服务端错误，请稍后重试";
    return serverMessage(error) ?? fallback;
  }
  if (isNetworkFailure(error)) return "网络错误，请检查网络连接后重试";
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}
