import { afterEach, describe, expect, it, vi } from "vitest";
import { PREFETCH_WAIT_MS, raceWithWait } from "./useOpenNote";

afterEach(() => {
  vi.useRealTimers();
});

const settlesAfter = <T,>(ms: number, value: T) => new Promise<T>((resolve) => setTimeout(() => resolve(value), ms));

describe("the prefetch race", () => {
  it.each([
    ["a prefetch within the wait is handed on", PREFETCH_WAIT_MS - 10, "first screen"],
    ["a prefetch after the wait is not", PREFETCH_WAIT_MS + 10, null],
  ])("%s", async (_name, prefetchMs, expected) => {
    vi.useFakeTimers();
    const raced = raceWithWait(settlesAfter(prefetchMs, "first screen"));
    await vi.advanceTimersByTimeAsync(PREFETCH_WAIT_MS + 20);
    expect(await raced).toBe(expected);
  });

  it("answers at the wait's end, never later, when the prefetch is slow", async () => {
    vi.useFakeTimers();
    let answered = false;
    void raceWithWait(new Promise<string>(() => undefined)).then(() => {
      answered = true;
    });
    await vi.advanceTimersByTimeAsync(PREFETCH_WAIT_MS - 1);
    expect(answered).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(answered).toBe(true);
  });
});
