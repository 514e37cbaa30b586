// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ThemeProvider } from "../shell/theme/ThemeProvider";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { StreamingBubble } from "./StreamingBubble";

const providers = ({ children }: { children: ReactNode }) => (
  <ThemeProvider>
    <ToastProvider>{children}</ToastProvider>
  </ThemeProvider>
);

afterEach(cleanup);

describe("StreamingBubble", () => {
  it("shows three bouncing dots before the first text", () => {
    render(<StreamingBubble message={{ text: "" }} />, { wrapper: providers });
    const dots = Array.from(screen.getByRole("status").children) as HTMLElement[];
    expect(dots.map((dot) => dot.style.animationDelay)).toEqual(["-0.3s", "-0.15s", "0s"]);
    expect(document.querySelector(".md-body")).toBeNull();
  });

  it("renders the text so far as streaming markdown", () => {
    render(<StreamingBubble message={{ text: "**half** an ans" }} />, { wrapper: providers });
    const body = document.querySelector(".md-body.tk-streaming")!;
    expect(body.querySelector("strong")?.textContent).toBe("half");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("offers a stop button with onCancel", () => {
    const onCancel = vi.fn();
    render(<StreamingBubble message={{ text: "x" }} onCancel={onCancel} />, { wrapper: providers });
    fireEvent.click(screen.getByRole("button", { name: "停止生成" }));
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
