// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readSendMode, SEND_MODE_CHANGE_EVENT, SEND_MODE_KEY, writeSendMode } from "./sendMode";
import { useSendMode } from "./useSendMode";

function ShowMode() {
  return <p>{useSendMode()}</p>;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("send mode", () => {
  it.each([
    ["enter", "enter"],
    ["mod-enter", "mod-enter"],
    ["Enter", "mod-enter"],
    ["shift-enter", "mod-enter"],
    [null, "mod-enter"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(SEND_MODE_KEY, stored);
    expect(readSendMode()).toBe(expected);
  });

  it("announces a change to the page", () => {
    const heard = vi.fn();
    window.addEventListener(SEND_MODE_CHANGE_EVENT, heard);
    writeSendMode("enter");
    window.removeEventListener(SEND_MODE_CHANGE_EVENT, heard);
    expect(heard).toHaveBeenCalledOnce();
    expect(readSendMode()).toBe("enter");
  });

  it("follows changes made in this page and in another page", () => {
    render(<ShowMode />);
    expect(screen.getByText("mod-enter")).toBeTruthy();
    act(() => writeSendMode("enter"));
    expect(screen.getByText("enter")).toBeTruthy();

    localStorage.removeItem(SEND_MODE_KEY);
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: SEND_MODE_KEY }));
    });
    expect(screen.getByText("mod-enter")).toBeTruthy();
  });

  it("reads the default and drops the write when storage is unavailable", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readSendMode()).toBe("mod-enter");
    expect(() => writeSendMode("enter")).not.toThrow();
  });
});
