// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMediaQueries, type MediaQueryControl } from "../testing/mediaQueries";
import { REDUCED_MOTION_QUERY } from "../useMediaQuery";
import { useMountTransition } from "./useMountTransition";

let media: MediaQueryControl;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  media.restore();
  vi.useRealTimers();
});

describe("useMountTransition", () => {
  it("mounts at once, keeps the content exiting for the duration, then unmounts", () => {
    media = installMediaQueries();
    const { result, rerender } = renderHook(({ open }) => useMountTransition(open, 300), { initialProps: { open: false } });
    expect(result.current).toEqual({ mounted: false, exiting: false });
    rerender({ open: true });
    expect(result.current).toEqual({ mounted: true, exiting: false });
    rerender({ open: false });
    expect(result.current).toEqual({ mounted: true, exiting: true });
    act(() => vi.advanceTimersByTime(299));
    expect(result.current.mounted).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toEqual({ mounted: false, exiting: false });
  });

  it("stays mounted when reopened while exiting", () => {
    media = installMediaQueries();
    const { result, rerender } = renderHook(({ open }) => useMountTransition(open), { initialProps: { open: true } });
    rerender({ open: false });
    act(() => vi.advanceTimersByTime(100));
    rerender({ open: true });
    act(() => vi.advanceTimersByTime(500));
    expect(result.current).toEqual({ mounted: true, exiting: false });
  });

  it("unmounts at once with reduced motion", () => {
    media = installMediaQueries({ [REDUCED_MOTION_QUERY]: true });
    const { result, rerender } = renderHook(({ open }) => useMountTransition(open), { initialProps: { open: true } });
    rerender({ open: false });
    expect(result.current).toEqual({ mounted: false, exiting: false });
  });
});
