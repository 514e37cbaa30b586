// @vitest-environment jsdom
import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useApp } from "./app/appContext";
import { useConfirm } from "./dialog/confirmContext";
import { useTheme } from "./theme/themeContext";
import { useToast } from "./toast/toastContext";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("shell hooks outside their providers", () => {
  it.each([
    ["useTheme", useTheme, "useTheme 必须在 ThemeProvider 内使用"],
    ["useToast", useToast, "useToast 必须在 ToastProvider 内使用"],
    ["useConfirm", useConfirm, "useConfirm 必须在 ConfirmProvider 内使用"],
    ["useApp", useApp, "useApp 必须在 AppProvider 内使用"],
  ])("%s throws naming its provider", (_name, hook, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => hook())).toThrow(message);
  });
});
