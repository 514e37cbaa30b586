import { describe, expect, it } from "vitest";
import { isSchedulingWarning } from "./schedulingWarning";

describe("the browser's scheduling warning", () => {
  it.each([
    ["ResizeObserver loop limit exceeded", true],
    ["ResizeObserver loop completed with undelivered notifications.", true],
    ["  ResizeObserver loop limit exceeded  ", true],
    ["ResizeObserver loop limit exceeded!", false],
    ["Uncaught ResizeObserver loop limit exceeded", false],
    ["TypeError: x is undefined", false],
    [undefined, false],
  ])("%j is a warning: %s", (text, expected) => {
    expect(isSchedulingWarning(text)).toBe(expected);
  });
});
