// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reloadPage } from "../slots/reloadPage";
import { AppErrorBoundary } from "./AppErrorBoundary";
import { readCrashLog } from "./crashLog";
import { CrashScreen } from "./CrashScreen";
import { isSafeMode } from "./safeMode";

vi.mock("../slots/reloadPage", () => ({ reloadPage: vi.fn() }));

let shouldFail = true;
function Fragile() {
  if (shouldFail) throw new Error("cannot draw the note list");
  return <p>notes</p>;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  shouldFail = true;
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("AppErrorBoundary", () => {
  it("records a render failure and shows the crash screen in place of the application", () => {
    render(
      <AppErrorBoundary>
        <Fragile />
      </AppErrorBoundary>,
    );
    expect(screen.getByText("界面出错了")).toBeTruthy();
    expect(screen.getByText("cannot draw the note list")).toBeTruthy();
    expect(readCrashLog().map((record) => record.message)).toEqual(["cannot draw the note list"]);
    expect(console.error).toHaveBeenCalledWith("[crash] 渲染失败:", expect.any(Error), expect.any(String));
  });

  it("renders the application again on retry", () => {
    render(
      <AppErrorBoundary>
        <Fragile />
      </AppErrorBoundary>,
    );
    shouldFail = false;
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    expect(screen.getByText("notes")).toBeTruthy();
  });
});

describe("CrashScreen", () => {
  it("offers no retry without a retry handler, and shows the stack only when there is one", () => {
    render(<CrashScreen error="plain failure" />);
    expect(screen.queryByRole("button", { name: "重试" })).toBeNull();
    expect(screen.queryByText("技术细节")).toBeNull();
    expect(screen.getByText("plain failure")).toBeTruthy();
  });

  it("restarts in safe mode and reloads", () => {
    render(<CrashScreen error={new Error("x")} />);
    fireEvent.click(screen.getByRole("button", { name: "安全模式重启" }));
    expect(isSafeMode()).toBe(true);
    expect(reloadPage).toHaveBeenCalled();
  });

  it("copies the error with the diagnostics and says so, and changes nothing when the copy fails", async () => {
    const writeText = vi.fn<(text: string) => Promise<void>>().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<CrashScreen error={new Error("copy me")} />);
    fireEvent.click(screen.getByRole("button", { name: "复制错误与诊断" }));
    await screen.findByRole("button", { name: "已复制" });
    expect(writeText.mock.calls[0][0]).toMatch(/^copy me\n[\s\S]*--- 诊断快照 ---\n诊断快照生成失败: /);

    cleanup();
    writeText.mockRejectedValue(new Error("denied"));
    render(<CrashScreen error={new Error("copy me")} />);
    fireEvent.click(screen.getByRole("button", { name: "复制错误与诊断" }));
    await waitFor(() => expect(writeText).toHaveBeenCalledTimes(2));
    expect(screen.getByRole("button", { name: "复制错误与诊断" })).toBeTruthy();
  });
});

