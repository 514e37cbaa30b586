import { describe, expect, it } from "vitest";
import { HttpError } from "../../sync/api/httpErrors";
import { WORKSPACE_ERROR_TEXTS, workspaceErrorMessage } from "./workspaceErrors";

// An error as apiFetch builds it: without an envelope message its own message is "HTTP <status>".
function httpError(status: number, code?: string, message?: string): HttpError {
  const body = code || message ? { error: { code, message } } : undefined;
  return new HttpError(status, message ?? `HTTP ${status}`, body);
}

describe("workspaceErrorMessage", () => {
  it.each(Object.entries(WORKSPACE_ERROR_TEXTS).flatMap(([code, text]) => [400, 403, 404, 409, 410, 500].map((status) => [code, status, text] as const)))(
    "code %s at %i shows its own text whatever the status",
    (code, status, text) => {
      expect(workspaceErrorMessage(httpError(status, code, "server words"), "回退")).toBe(text);
    },
  );

  const statusCases: [number, string | undefined, string][] = [
    [401, undefined, "登录已过期，请重新登录"],
    [401, "expired", "登录已过期，请重新登录"],
    [403, "nope", "没有权限执行该操作"],
    [404, undefined, "资源不存在或已失效"],
    [409, "空间正在迁移", "空间正在迁移"],
    [409, undefined, "当前空间状态不允许该操作"],
    [429, undefined, "操作过于频繁，请稍后再试"],
    [500, "boom", "服务端错误，请稍后重试"],
    [503, undefined, "服务端错误，请稍后重试"],
    [400, "名称太长", "名称太长"],
    [400, undefined, "回退"],
    [422, undefined, "回退"],
  ];
  it.each(statusCases)("status %i with message %s shows %s", (status, message, text) => {
    expect(workspaceErrorMessage(httpError(status, message ? "SOMETHING_ELSE" : undefined, message), "回退")).toBe(text);
  });

  it("an unknown code falls through to the status", () => {
    expect(workspaceErrorMessage(httpError(409, "LOCKED"), "回退")).toBe("当前空间状态不允许该操作");
  });

  it.each([
    [new TypeError("Failed to fetch"), "网络错误，请检查网络连接后重试"],
    [new Error("服务端未返回邀请令牌"), "服务端未返回邀请令牌"],
    [new Error(""), "回退"],
    ["a string", "回退"],
    [null, "回退"],
  ])("%o shows %s", (error, text) => {
    expect(workspaceErrorMessage(error, "回退")).toBe(text);
  });

  it("falls back to 操作失败 when no fallback is given", () => {
    expect(workspaceErrorMessage(undefined)).toBe("操作失败");
  });
});
