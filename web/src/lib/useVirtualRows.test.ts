// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useVirtualRows } from "./useVirtualRows";

// A scrolling element of a fixed visible height, scrolled to `top`; jsdom
// lays nothing out, so the hook reads these numbers only.
function scrollerAt(top: number, height: number) {
  const element = document.createElement("div");
  Object.defineProperty(element, "clientHeight", { configurable: true, value: height });
  element.scrollTop = top;
  return element;
}

const keysOf = (count: number) => Array.from({ length: count }, (_, index) => `row-${index}`);

function mount(count: number, top: number, height: number, listTop = 0) {
  const scroller = { current: scrollerAt(top, height) };
  const keys = keysOf(count);
  return { scroller, ...renderHook(() => useVirtualRows(scroller, keys, () => listTop, 40)) };
}

describe("useVirtualRows", () => {
  it.each([
    // rows of 40 px, a 400 px view: a screen above and below it is mounted
    { name: "at the top", count: 2000, top: 0, start: 0, end: 21 },
    { name: "deep in the list", count: 2000, top: 40_000, start: 990, end: 1021 },
    { name: "at the very end", count: 2000, top: 79_600, start: 1980, end: 2000 },
    { name: "a short list whole", count: 5, top: 0, start: 0, end: 5 },
    { name: "no rows", count: 0, top: 0, start: 0, end: 0 },
  ])("mounts only the rows near the view: $name", ({ count, top, start, end }) => {
    const { result } = mount(count, top, 400);
    expect([result.current.start, result.current.end]).toEqual([start, end]);
    // The spacers keep the list its full height.
    expect(result.current.before + (result.current.end - result.current.start) * 40 + result.current.after).toBe(count * 40);
  });

  it("counts rows before the list out of the scroll position", () => {
    const { result } = mount(2000, 40_000 + 400, 400, 400);
    expect(result.current.start).toBe(990);
  });

  it.each([
    // Before the first read the view counts as 800 px high, with a screen around it.
    { name: "from its top", startsAtEnd: false, first: [0, 41] },
    { name: "from its end", startsAtEnd: true, first: [1960, 2000] },
  ])("mounts in its first render, before any scroll position is read, the rows a list opens at: $name", ({ startsAtEnd, first }) => {
    const scroller = { current: scrollerAt(0, 400) };
    const keys = keysOf(2000);
    const renders: number[][] = [];
    renderHook(() => {
      const rows = useVirtualRows(scroller, keys, () => 0, 40, startsAtEnd);
      renders.push([rows.start, rows.end]);
      return rows;
    });
    expect(renders[0]).toEqual(first);
  });

  it("follows the scroller and takes measured heights over the estimate", async () => {
    const { scroller, result } = mount(2000, 0, 400);
    scroller.current.scrollTop = 4000;
    await act(async () => {
      scroller.current.dispatchEvent(new Event("scroll"));
      await new Promise((resolve) => requestAnimationFrame(resolve));
    });
    expect(result.current.start).toBe(90);

    act(() => result.current.measure("row-0", 400));
    expect(result.current.offsetOf(1)).toBe(400);
    expect(result.current.offsetOf(2)).toBe(440);
    expect(result.current.indexAt(420)).toBe(1);
    // The first row is now ten rows tall: the same scroll position is nine rows earlier.
    expect(result.current.start).toBe(81);
  });
});

const ROW_PX = 96; // every row at the estimated height: nothing is measured here
const VIEW_PX = 600;

const messageKeys = (from: number, to: number) => Array.from({ length: to - from }, (_, index) => `m${from + index}`);

/** A scrolling element whose view starts at the top of row `index` of `keys`. */
function scrollerAtRow(index: number) {
  const element = document.createElement("div");
  Object.defineProperty(element, "scrollTop", { value: index * ROW_PX, configurable: true });
  Object.defineProperty(element, "clientHeight", { value: VIEW_PX, configurable: true });
  return { current: element };
}

describe("useVirtualRows when rows come or go", () => {
  const before = messageKeys(50, 100);
  const inView = before.slice(20, 20 + VIEW_PX / ROW_PX);

  it.each([
    { change: "50 earlier rows arrive above", after: messageKeys(0, 100) },
    { change: "rows above are deleted", after: before.filter((key) => !["m51", "m52", "m53"].includes(key)) },
    { change: "a row is added at the end", after: messageKeys(50, 101) },
  ])("keeps the rows in view mounted when $change, before the scroll position follows", ({ after }) => {
    const scroller = scrollerAtRow(20);
    const { result, rerender } = renderHook(({ keys }) => useVirtualRows(scroller, keys, () => 0, ROW_PX), { initialProps: { keys: before } });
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
    const scroller = scrollerAtRow(20);
    const { result, rerender } = renderHook(({ keys }) => useVirtualRows(scroller, keys, () => 0, ROW_PX), { initialProps: { keys: before } });
    const after = messageKeys(0, 100);
    rerender({ keys: after });
    // The list scrolled to keep row m70 in view, now 50 rows further down.
    Object.defineProperty(scroller.current, "scrollTop", { value: 70 * ROW_PX, configurable: true });
    result.current.syncViewport();
    rerender({ keys: after });
    expect(after.slice(result.current.start, result.current.end)).toEqual(expect.arrayContaining(inView));
    expect(result.current.start).toBeGreaterThan(50);
  });
});
