// Which rows of a long list to mount: those within a screen of the visible
// area. Rows not yet seen count at an estimated height until they are
// measured; the list keeps what the user looks at still as estimates give
// way to measurements.
//
// The visible area is remembered as the row at its top, not only as a scroll
// position: when rows arrive above it (earlier messages), the rows in view
// stay mounted in the render that adds them, before the list has moved the
// scroll position to follow. Judged by the old position alone, that render
// would mount the new rows instead and drop the ones the user looks at.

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

interface Viewport {
  /** Scroll position and height of the scrolling element when last read. */
  top: number;
  height: number;
  /** The rows drawn then, the one the view's top was in, and how far into it (none for an empty list). */
  keys: readonly string[];
  topKey: string | null;
  withinTopRow: number;
  /** Not read yet, for a list that opens at its end: the view counts as its last screen. */
  isAtEnd?: boolean;
}

/**
 * Where the view's top is below the list's top. While the rows are the ones
 * the position was read against, that is the position; once rows have come
 * or gone, it is where the row at the top has gone, as the list is about to
 * scroll there to keep it in view.
 */
function topOfView(viewport: Viewport, listTop: number, keys: readonly string[], offsets: readonly number[], keyIndex: ReadonlyMap<string, number>): number {
  if (viewport.isAtEnd) return offsets[keys.length] - viewport.height;
  const position = viewport.top - listTop;
  if (viewport.keys === keys || viewport.topKey === null) return position;
  const index = keyIndex.get(viewport.topKey);
  return index === undefined ? position : offsets[index] + viewport.withinTopRow;
}

/**
 * `scroller` is the scrolling element; `listTop` is how far below its
 * content's top the list starts (rows before the list, such as a button);
 * `estimatedRowPx` is the height a row counts at until it is measured;
 * `startsAtEnd` is for a list that is scrolled to its end once mounted (a
 * message stream): its first render mounts the last rows, not the first
 * ones it would replace a moment later.
 * Call from the render of the list's owner; `measure` may be called from
 * any effect of a mounted row.
 */
export function useVirtualRows(
  scroller: RefObject<HTMLElement | null>,
  keys: readonly string[],
  listTop: () => number,
  estimatedRowPx: number,
  startsAtEnd = false,
): VirtualRows {
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(() => new Map());
  const heightsRef = useRef(heights);
  // The rows as last drawn, to name the row a scroll position falls in.
  const drawn = useRef<{ keys: readonly string[]; offsets: number[] }>({ keys: [], offsets: [0] });
  const [viewport, setViewport] = useState<Viewport>({ top: 0, height: 800, keys: [], topKey: null, withinTopRow: 0, isAtEnd: startsAtEnd });

  const readViewport = useCallback(
    (element: HTMLElement) => {
      const { keys: drawnKeys, offsets: drawnOffsets } = drawn.current;
      const position = element.scrollTop - listTop();
      // Above the list (its button), the view counts from the first row.
      const index = drawnKeys.length === 0 ? -1 : rowAt(drawnOffsets, Math.max(0, position));
      const topKey = index < 0 ? null : drawnKeys[index];
      const withinTopRow = index < 0 ? 0 : position - drawnOffsets[index];
      setViewport((current) =>
        current.top === element.scrollTop && current.height === element.clientHeight && current.keys === drawnKeys
          ? current
          : { top: element.scrollTop, height: element.clientHeight, keys: drawnKeys, topKey, withinTopRow },
      );
    },
    [listTop],
  );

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
  const keyIndex = useMemo(() => new Map(keys.map((key, index) => [key, index])), [keys]);
  useLayoutEffect(() => {
    heightsRef.current = heights;
    drawn.current = { keys, offsets };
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

  const top = Math.max(0, topOfView(viewport, listTop(), keys, offsets, keyIndex));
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
