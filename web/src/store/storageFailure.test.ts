import { describe, expect, it } from "vitest";
import {
  STORAGE_FAILURE_TITLES,
  StorageUnavailableError,
  isAccessHandleConflict,
  isLimitedRetryStorageCode,
  isRetryableStorageCode,
  storageFailureMessage,
  toStorageFailure,
} from "./storageFailure";

describe("toStorageFailure", () => {
  it("turns a desktop command's error text into an unknown failure carrying the text", () => {
    const failure = toStorageFailure("打开数据库失败: unable to open database file");
    expect(failure).toEqual({
      code: "unknown",
      message: "本地数据库打不开（打开数据库失败: unable to open database file）。刷新页面重试；仍然失败可以展开技术细节反馈。",
      raw: "打开数据库失败: unable to open database file",
    });
    expect(STORAGE_FAILURE_TITLES[failure.code]).toBe("本地数据打不开");
    expect(isRetryableStorageCode(failure.code)).toBe(false);
  });

  it("passes a classified error through and recognises an access-handle conflict", () => {
    expect(toStorageFailure(new StorageUnavailableError("timeout", "慢", "raw text"))).toEqual({
      code: "timeout",
      message: "慢",
      raw: "raw text",
    });
    const conflict = toStorageFailure(new Error("NoModificationAllowedError: Access Handle is already open"));
    expect(conflict.code).toBe("sah-conflict");
    expect(conflict.message).toBe(storageFailureMessage("busy"));
  });
});

describe("isAccessHandleConflict", () => {
  it.each([
    { text: "Failed: another open Access Handle exists", conflict: true },
    { text: "Access Handles cannot be created if there is another open Access Handle", conflict: true },
    { text: "the access handle for this file is already in use", conflict: true },
    { text: "access handle x. already", conflict: false },
    { text: `access handle ${"x".repeat(61)} already`, conflict: false },
    { text: "a writable stream associated with the same file is open", conflict: true },
    { text: "database is locked", conflict: false },
  ])("$text -> $conflict", ({ text, conflict }) => {
    expect(isAccessHandleConflict(text)).toBe(conflict);
  });
});

describe("storageFailureMessage", () => {
  it.each([
    { code: "timeout", cause: "10 s", start: "本地数据库迟迟没有响应（10 s）。多半是" },
    { code: "timeout", cause: undefined, start: "本地数据库迟迟没有响应。多半是" },
    { code: "engine-load", cause: "404", start: "本地数据库引擎没能下载完整（404）。" },
    { code: "no-vfs", cause: "x", start: "本地数据库打不开（x）。当前页面没有跨源隔离" },
    { code: "whatever", cause: "x", start: "本地数据库打不开（x）。刷新页面重试" },
  ])("$code with $cause", ({ code, cause, start }) => {
    expect(storageFailureMessage(code, cause).startsWith(start)).toBe(true);
  });

  it("retries the slow failures automatically and only some of them a limited number of times", () => {
    const codes = ["busy", "sah-conflict", "timeout", "engine-load", "no-opfs", "no-vfs", "unknown"];
    expect(codes.filter(isRetryableStorageCode)).toEqual(["busy", "sah-conflict", "timeout", "engine-load"]);
    expect(codes.filter(isLimitedRetryStorageCode)).toEqual(["timeout", "engine-load"]);
  });
});
