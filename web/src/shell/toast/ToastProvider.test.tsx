// @vitest-environment jsdom
import { act, cleanup, fireEvent, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useToast, type ToastApi } from "./toastContext";
import { ToastProvider } from "./ToastProvider";

let toast: ToastApi;
function renderToasts() {
  const { result } = renderHook(() => useToast(), { wrapper: ToastProvider });
  toast = result.current;
}

const shownTexts = () => Array.from(document.querySelectorAll("[data-toast-kind]"), (node) => node.textContent);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("toasts", () => {
  it("stack in the order they were shown, with ids counting from 1", () => {
    renderToasts();
    let ids: number[] = [];
    act(() => {
      ids = [toast.success("saved"), toast.error("failed"), toast.info("note")];
    });
    expect(ids).toEqual([1, 2, 3]);
    expect(shownTexts()).toEqual(["saved", "failed", "note"]);
    expect(Array.from(document.querySelectorAll("[data-toast-kind]"), (node) => node.getAttribute("data-toast-kind"))).toEqual([
      "success",
      "error",
      "info",
    ]);
  });

  it.each([
    ["without an action", undefined, 3200],
    ["with an action", { label: "撤销", onClick: () => {} }, 8000],
  ])("dismiss themselves %s after their time, then leave", (_case, action, lifetime) => {
    renderToasts();
    act(() => {
      toast.info("moved", action);
    });
    act(() => vi.advanceTimersByTime(lifetime - 1));
    expect(screen.getByRole("status").className).toContain("tk-enter-up");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("status").className).toContain("tk-exit-up");
    act(() => vi.advanceTimersByTime(180));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("runs the action after dismissing its toast", () => {
    const onClick = vi.fn();
    renderToasts();
    act(() => {
      toast.info("deleted", { label: "撤销", onClick });
    });
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(screen.getByRole("status").className).toContain("tk-exit-up");
  });

  it("ignores a second dismissal of a leaving toast", () => {
    renderToasts();
    act(() => {
      toast.show("once");
    });
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    act(() => vi.advanceTimersByTime(100));
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    // The first dismissal's removal still happens on time: 180 ms after it, not after the second click.
    act(() => vi.advanceTimersByTime(80));
    expect(screen.queryByRole("status")).toBeNull();
  });
});
