import { describe, expect, it } from "vitest";
import { orderKey } from "./orderKey";
import { inProjection, withProjectionGuard } from "./projectionGuard";

describe("orderKey", () => {
  it.each([
    [12, "000000000000012"],
    [12.9, "000000000000012"],
    [-5, "000000000000000"],
    [Number.NaN, "000000000000000"],
    [1_700_000_000_000, "001700000000000"],
  ])("%d gives %s", (time, key) => {
    expect(orderKey(time)).toBe(key);
  });

  it("orders as text the way times order", () => {
    const times = [5, 1_700_000_000_000, 999, 1000, 0];
    expect(times.map(orderKey).sort()).toEqual([...times].sort((a, b) => a - b).map(orderKey));
  });
});

describe("projection guard", () => {
  it("is raised only while its function runs, also when it throws", () => {
    expect(inProjection()).toBe(false);
    expect(withProjectionGuard(() => withProjectionGuard(() => inProjection()))).toBe(true);
    expect(() =>
      withProjectionGuard(() => {
        throw new RangeError("boom");
      }),
    ).toThrow("boom");
    expect(inProjection()).toBe(false);
  });
});
