// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BOOT_IN_PROGRESS_KEY, READY_AT_KEY, markBootFinished } from "./bootFlags";
import { CRASH_LOG_KEY, readCrashLog, recordCrash, toCrashRecord } from "./crashLog";
import { isSafeMode, runStartChecks } from "./safeMode";

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

describe("crash records", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  const named = new Error("");
  named.name = "QuotaError";
  const nameless = new Error("");
  nameless.name = "";

  it.each([
    ["an error's message", new Error("boom"), "boom"],
    ["an error without message gives its name", named, "QuotaError"],
    ["an error without message or name", nameless, "未知错误"],
    ["a text, cut to 1000 characters", "x".repeat(1500), "x".repeat(1000)],
    ["an object as JSON text", { code: 7 }, '{"code":7}'],
    ["a value JSON cannot write", undefined, "undefined"],
    ["a cyclic object as its text form", cyclic, "[object Object]"],
    ["JSON text cut to 1000 characters", ["y".repeat(2000)], `["${"y".repeat(998)}`],
  ])("%s", (_case, error, message) => {
    expect(toCrashRecord(error, 5).message).toBe(message);
  });

  it("keeps an error's stack, cut to 4000 characters", () => {
    const error = new Error("deep");
    error.stack = "s".repeat(5000);
    expect(toCrashRecord(error, 1).stack).toHaveLength(4000);
    expect(toCrashRecord("text", 1)).not.toHaveProperty("stack");
  });

  it("keeps the last ten records, oldest first", () => {
    for (let at = 1; at <= 11; at += 1) recordCrash(new Error(`crash ${at}`), at * 1_000_000);
    const log = readCrashLog();
    expect(log).toHaveLength(10);
    expect(log[0].message).toBe("crash 2");
    expect(log[9].message).toBe("crash 11");
  });

  it.each([
    ["not JSON", "{oops"],
    ["not a list", '{"at":1}'],
  ])("starts a new log over a stored value that is %s", (_case, stored) => {
    localStorage.setItem(CRASH_LOG_KEY, stored);
    expect(readCrashLog()).toEqual([]);
    recordCrash("again", 9);
    expect(readCrashLog()).toEqual([{ at: 9, message: "again" }]);
  });

  it("leaves out stored entries that are not crash records", () => {
    localStorage.setItem(CRASH_LOG_KEY, JSON.stringify([{ at: 1, message: "ok" }, 3, { message: "no time" }]));
    expect(readCrashLog()).toEqual([{ at: 1, message: "ok" }]);
  });

  it("answers the record without storing it when storage is refused", () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(recordCrash(new Error("offline"), 3)).toMatchObject({ at: 3, message: "offline" });
    expect(readCrashLog()).toEqual([]);
  });

  it("swallows a refused write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => recordCrash("full", 3)).not.toThrow();
  });
});

describe("safe mode after an unfinished start", () => {
  it("enters safe mode when the page is reloaded while its start-up load runs", () => {
    runStartChecks();
    expect(isSafeMode()).toBe(false);
    runStartChecks(); // the reload: the first start never finished
    expect(isSafeMode()).toBe(true);
  });

  it("starts normally after a start that finished", () => {
    runStartChecks();
    markBootFinished();
    runStartChecks();
    expect(isSafeMode()).toBe(false);
    expect(localStorage.getItem(BOOT_IN_PROGRESS_KEY)).not.toBeNull();
  });

  it.each([
    ["30 s after the start finished", 30_000, true],
    ["2 minutes after", 120_000, false],
  ])("a crash %s decides the next start's safe mode", (_case, delay, expected) => {
    const readyAt = 1_700_000_000_000;
    runStartChecks();
    markBootFinished(readyAt);
    recordCrash(new Error("late"), readyAt + delay);
    runStartChecks();
    expect(isSafeMode()).toBe(expected);
  });

  it("ignores a ready time that is absent or not a number", () => {
    localStorage.setItem(READY_AT_KEY, "soon");
    recordCrash("x", 10);
    expect(localStorage.getItem(BOOT_IN_PROGRESS_KEY)).toBeNull();
  });
});
