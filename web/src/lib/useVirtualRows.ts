// Which rows of a long list to mount: those within a screen of the visible
// area. Rows not yet seen count at an estimated height until they are
// measured; the list keeps what the user looks at still as estimates give
// way to measurements.

import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";

export interface VirtualRows {
  /** Index range to mount, end exclusive. */
  start: number;
  end: number;
  /** Space before the first mounted row and after the last. */
  before: number;
  after: number;
  /** Reports a mounted row's height. */
  measure(key: string, height: number): void;
  /** Reads the scroll position again, after the list moved it itself. */
  syncViewport(): void;
  /** Where row `index` starts, from the top of the list. */
  offsetOf(index: number): number;
  /** The row at `position` below the top of the list. */
  indexAt(position: number): number;
}

/** Offsets of every row from the top of the list, with the total at the end. */
function offsetsOf(keys: readonly string[], heights: ReadonlyMap<string, number>, estimate: number): number[] {
  const offsets = new Array<number>(keys.length + 1);
  offsets[0] = 0;
  for (let index = 0; index < keys.length; index += 1) offsets[index + 1] = offsets[index] + (heights.get(keys[index]) ?? estimate);
  return offsets;
}

/** The first index whose row ends below `position`. */
function rowAt(offsets: readonly number[], position: number): number {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1] <= position) low = middle + 1;
    else high = middle;
  }
  return Math.max(0, low);
}

/**
 * `scroller` is the scrolling element; `listTop` is how far below its
 * content's top the list starts (rows before the list, such as a button);
 * `estimatedRowPx` is the height a row counts at until it is measured.
 * Call from the render of the list's owner; `measure` may be called from
 * any effect of a mounted row.
 */
export function useVirtualRows(
  scroller: RefObject<HTMLElement | null>,
  keys: readonly string[],
  listTop: () => number,
  estimatedRowPx: number,
): VirtualRows {
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(() => new Map());
  const heightsRef = useRef(heights);
  const [viewport, setViewport] = useState({ top: 0, height: 800 });

  const readViewport = useCallback((element: HTMLElement) => {
    setViewport((current) =>
      current.top === element.scrollTop && current.height === element.clientHeight ? current : { top: element.scrollTop, height: element.clientHeight },
    );
  }, []);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      readViewport(element);
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    read();
    element.addEventListener("scroll", schedule, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(element);
    return () => {
      element.removeEventListener("scroll", schedule);
      observer?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [readViewport, scroller]);

  const offsets = useMemo(() => offsetsOf(keys, heights, estimatedRowPx), [keys, heights, estimatedRowPx]);
  useLayoutEffect(() => {
    heightsRef.current = heights;
  });

  const measure = useCallback(
    (key: string, height: number) => {
      const known = heightsRef.current.get(key);
      if (known !== undefined && Math.abs(known - height) < 0.5) return;
      const next = new Map(heightsRef.current);
      next.set(key, height);
      heightsRef.current = next;
      setHeights(next);
    },
    [],
  );

  const top = Math.max(0, viewport.top - listTop());
  const margin = viewport.height;
  const start = keys.length === 0 ? 0 : rowAt(offsets, Math.max(0, top - margin));
  const end = keys.length === 0 ? 0 : Math.min(keys.length, rowAt(offsets, top + viewport.height + margin) + 1);
  const total = offsets[keys.length];
  return {
    start,
    end,
    before: offsets[start],
    after: total - offsets[end],
    measure,
    syncViewport: () => {
      if (scroller.current) readViewport(scroller.current);
    },
    offsetOf: (index) => offsets[Math.max(0, Math.min(index, keys.length))],
    indexAt: (position) => rowAt(offsets, position),
  };
}

/**
 * A ref for a mounted row that reports its height to `onMeasure` under `key`
 * at mount and whenever the row's size changes.
 */
export function useMeasuredRow<T extends HTMLElement>(key: string, onMeasure: (key: string, height: number) => void): RefObject<T | null> {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    onMeasure(key, element.offsetHeight);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => onMeasure(key, element.offsetHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, [key, onMeasure]);
  return ref;
}
