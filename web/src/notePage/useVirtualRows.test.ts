// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useVirtualRows } from "./useVirtualRows";

const ROW_PX = 96; // every row at the estimated height: nothing is measured here
const VIEW_PX = 600;

const keysOf = (from: number, to: number) => Array.from({ length: to - from }, (_, index) => `m${from + index}`);

/** A scrolling element whose view starts at the top of row `index` of `keys`. */
function scrollerAt(index: number) {
  const element = document.createElement("div");
  Object.defineProperty(element, "scrollTop", { value: index * ROW_PX, configurable: true });
  Object.defineProperty(element, "clientHeight", { value: VIEW_PX, configurable: true });
  return { current: element };
}

describe("useVirtualRows", () => {
  const before = keysOf(50, 100);
  const inView = before.slice(20, 20 + VIEW_PX / ROW_PX);

  it.each([
    { change: "50 earlier rows arrive above", after: keysOf(0, 100) },
    { change: "rows above are deleted", after: before.filter((key) => !["m51", "m52", "m53"].includes(key)) },
    { change: "a row is added at the end", after: keysOf(50, 101) },
  ])("keeps the rows in view mounted when $change, before the scroll position follows", ({ after }) => {
    const scroller = scrollerAt(20);
    const { result, rerender } = renderHook(({ keys }) => useVirtualRows(scroller, keys, () => 0), { initialProps: { keys: before } });
    expect(before.slice(result.current.start, result.current.end)).toEqual(expect.arrayContaining(inView));

    rerender({ keys: after });
    const mounted = after.slice(result.current.start, result.current.end);
    expect(mounted).toEqual(expect.arrayContaining(inView));
    // A screen above and below the view stays mounted around them.
    const first = after.indexOf(inView[0]);
    expect(result.current.start).toBeLessThanOrEqual(Math.max(0, first - VIEW_PX / ROW_PX));
    expect(result.current.before).toBe(result.current.offsetOf(result.current.start));
  });

  it("follows the scroll position again once it is read after the change", () => {
    const scroller = scrollerAt(20);
    const { result, rerender } = renderHook(({ keys }) => useVirtualRows(scroller, keys, () => 0), { initialProps: { keys: before } });
    const after = keysOf(0, 100);
    rerender({ keys: after });
    // The list scrolled to keep row m70 in view, now 50 rows further down.
    Object.defineProperty(scroller.current, "scrollTop", { value: 70 * ROW_PX, configurable: true });
    result.current.syncViewport();
    rerender({ keys: after });
    expect(after.slice(result.current.start, result.current.end)).toEqual(expect.arrayContaining(inView));
    expect(result.current.start).toBeGreaterThan(50);
  });
});
