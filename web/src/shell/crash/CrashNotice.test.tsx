// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reloadPage } from "../slots/reloadPage";
import { readCrashLog } from "./crashLog";
import { CrashNotice } from "./CrashNotice";
import { isSafeMode } from "./safeMode";

vi.mock("../slots/reloadPage", () => ({ reloadPage: vi.fn() }));

function raiseError(init: ErrorEventInit) {
  act(() => {
    window.dispatchEvent(new ErrorEvent("error", init));
  });
}

function raiseRejection(reason: unknown) {
  const event = new Event("unhandledrejection") as PromiseRejectionEvent;
  Object.defineProperty(event, "reason", { value: reason });
  act(() => {
    window.dispatchEvent(event);
  });
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.mocked(reloadPage).mockClear();
});

describe("CrashNotice", () => {
  it("records an uncaught error and shows its message", () => {
    render(<CrashNotice />);
    raiseError({ message: "Uncaught TypeError: nope", error: new TypeError("nope") });
    expect(screen.getByText("界面刚出现一个错误")).toBeTruthy();
    expect(screen.getByText("nope")).toBeTruthy();
    expect(readCrashLog().map((record) => record.message)).toEqual(["nope"]);
  });

  it("records an unhandled rejection", () => {
    render(<CrashNotice />);
    raiseRejection(new Error("sync failed"));
    expect(screen.getByText("sync failed")).toBeTruthy();
    expect(readCrashLog()).toHaveLength(1);
  });

  it("replaces the notice's content with a later error", () => {
    render(<CrashNotice />);
    raiseError({ error: new Error("first") });
    raiseError({ error: new Error("second") });
    expect(screen.queryByText("first")).toBeNull();
    expect(screen.getByText("second")).toBeTruthy();
  });

  it.each([
    ["the event's message", { message: "ResizeObserver loop limit exceeded" }],
    ["the error text", { message: "", error: "ResizeObserver loop completed with undelivered notifications." }],
    ["the error's message", { message: "Script error.", error: new Error("ResizeObserver loop limit exceeded") }],
  ])("ignores the ResizeObserver warning in %s", (_case, init) => {
    render(<CrashNotice />);
    raiseError(init);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(readCrashLog()).toEqual([]);
  });

  it("ignores an image that fails to load", () => {
    render(<CrashNotice />);
    const image = document.createElement("img");
    document.body.appendChild(image);
    act(() => {
      image.dispatchEvent(new Event("error"));
    });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(readCrashLog()).toEqual([]);
    image.remove();
  });

  it.each([["忽略"], ["关闭提示"]])("hides the notice with %s", (name) => {
    render(<CrashNotice />);
    raiseError({ error: new Error("x") });
    fireEvent.click(screen.getByRole("button", { name }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("restarts in safe mode", () => {
    render(<CrashNotice />);
    raiseError({ error: new Error("x") });
    fireEvent.click(screen.getByRole("button", { name: "安全模式重启" }));
    expect(isSafeMode()).toBe(true);
    expect(reloadPage).toHaveBeenCalledOnce();
  });
});
