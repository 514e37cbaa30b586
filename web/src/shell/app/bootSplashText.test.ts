import { describe, expect, it } from "vitest";
import { bootDetailLine, elapsedText, progressPercent, slowStartNote } from "./bootSplashText";

describe("boot splash words", () => {
  it.each([
    [1, "版本一致时这一步几乎瞬间完成", "版本一致时这一步几乎瞬间完成"],
    [2, "版本一致时这一步几乎瞬间完成", "第 2 次尝试 · 版本一致时这一步几乎瞬间完成"],
    [3, null, "第 3 次尝试"],
    [1, null, ""],
  ])("attempt %i with detail %j reads %j", (attempt, detail, expected) => {
    expect(bootDetailLine(attempt, detail)).toBe(expected);
  });

  it.each([
    [0, "已用时 0.0 秒"],
    [1234, "已用时 1.2 秒"],
    [9949, "已用时 9.9 秒"],
    [10_000, "已用时 10 秒"],
    [15_900, "已用时 15 秒"],
    [-50, "已用时 0.0 秒"],
  ])("%i ms elapsed reads %j", (elapsed, expected) => {
    expect(elapsedText(elapsed)).toBe(expected);
  });

  it.each([
    [0, 4],
    [0.02, 4],
    [0.74, 74],
    [1, 100],
    [1.3, 100],
    [Number.NaN, 4],
  ])("progress %f fills %f %%", (progress, expected) => {
    expect(progressPercent(progress)).toBeCloseTo(expected);
  });

  it("adds a note from 6 s on and a second one from 14 s on", () => {
    expect(slowStartNote(5999)).toBeNull();
    const slow = slowStartNote(6000);
    const stalled = slowStartNote(14_000);
    expect(slow).toBeTruthy();
    expect(stalled).toBeTruthy();
    expect(stalled).not.toBe(slow);
    expect(slowStartNote(13_999)).toBe(slow);
  });
});
