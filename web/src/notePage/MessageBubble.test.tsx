// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Segment } from "../documents/content/messageRecord";
import { node, p } from "../documents/testing/docBuilders";
import { runBackAction } from "../shell/back/backStack";
import { installMediaQueries, type MediaQueryControl } from "../shell/testing/mediaQueries";
import { ThemeProvider } from "../shell/theme/ThemeProvider";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { FINE_POINTER_QUERY, WIDE_LAYOUT_QUERY } from "../shell/useMediaQuery";
import { AiStatusRing } from "./AiStatusRing";
import type { ChatMessage } from "./chatMessage";
import { MessageBubble, type MessageBubbleProps } from "./MessageBubble";

const providers = ({ children }: { children: ReactNode }) => (
  <ThemeProvider>
    <ToastProvider>{children}</ToastProvider>
  </ThemeProvider>
);

const message = (fields: Partial<ChatMessage> = {}): ChatMessage => ({
  id: "m1",
  chatId: "note-1",
  role: "user",
  text: "hello",
  timestamp: Date.now(),
  ...fields,
});

const audio = (transcript?: string, duration = 65): Segment => ({ type: "audio", audioId: "a1", duration, transcript });

function show(props: Partial<MessageBubbleProps> = {}) {
  return render(<MessageBubble message={message()} {...props} />, { wrapper: providers });
}

const bubbles = () => Array.from(document.querySelectorAll("[data-bubble]"));
const menuLabels = () => screen.queryAllByRole("menuitem").map((item) => item.getAttribute("aria-label"));

let media: MediaQueryControl;
let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  media = installMediaQueries({ [FINE_POINTER_QUERY]: true, [WIDE_LAYOUT_QUERY]: true });
  writeText = vi.fn(() => Promise.resolve());
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});
afterEach(() => {
  cleanup();
  media.restore();
  vi.useRealTimers();
});

describe("MessageBubble bubbles", () => {
  it("falls back to the segments when the blocks hold only empty paragraphs", () => {
    show({ message: message({ text: "**from text**" }), blocks: [p(), p("  ")] });
    expect(bubbles().map((bubble) => bubble.getAttribute("data-bubble"))).toEqual(["segments"]);
    expect(document.querySelector(".md-body strong")?.textContent).toBe("from text");
  });

  it("shows one bubble per block group, to-dos sharing one", () => {
    const blocks = [node("heading", {}, "Plan"), node("todo_item", {}, "one"), node("todo_item", {}, "two"), p("after")];
    show({ blocks });
    expect(bubbles().map((bubble) => bubble.textContent)).toEqual(["Plan", "onetwo", "after"]);
  });

  it("draws the segments in order: text through markdown, clips and images through the media views", () => {
    const segments: Segment[] = [{ type: "text", text: "see `x`" }, audio(), { type: "audio", audioId: "", duration: 1 }, { type: "image", sha256: "ab" }];
    show({ message: message({ segments }) });
    const [bubble] = bubbles();
    expect(bubble.querySelector(".md-body code")?.textContent).toBe("x");
    expect(bubble.querySelectorAll("[data-audio-id]")).toHaveLength(1);
    expect(bubble.querySelector("[data-image-sha256]")?.getAttribute("data-image-sha256")).toBe("ab");
  });

  it.each([
    ["user", true, "我"],
    ["assistant", false, "AI"],
  ])("sets the %s's row on its side with its avatar", (role, isRight, avatar) => {
    show({ message: message({ role: role as ChatMessage["role"] }) });
    const row = document.querySelector("[data-message-id]")!;
    expect(row.className.includes("flex-row-reverse")).toBe(isRight);
    expect(row.firstElementChild?.textContent).toBe(avatar);
  });

  it("marks edited messages and gives the last one the entry animation", () => {
    show({ message: message({ editedAt: 5 }), enter: true });
    expect(screen.getByText("已编辑")).toBeTruthy();
    expect(document.querySelector("[data-message-id]")?.className).toContain("tk-enter-up");
  });

  it.each([NaN, 9e15])("still draws a message whose time is %s", (timestamp) => {
    show({ message: message({ timestamp }) });
    expect(bubbles()).toHaveLength(1);
    expect(document.querySelector("time")?.hasAttribute("datetime")).toBe(false);
  });

  it.each([undefined, null])("shows no edited mark when the edit time is %s", (editedAt) => {
    show({ message: { ...message(), editedAt: editedAt as unknown as number } });
    expect(screen.queryByText("已编辑")).toBeNull();
    expect(document.querySelector("[data-message-id]")?.className).not.toContain("tk-enter-up");
  });

  it("shows the time and, for user messages with a run, the ring", () => {
    show({ message: message({ status: "read" }) });
    expect(screen.getByText("刚刚")).toBeTruthy();
    expect(screen.getByRole("img", { name: "已处理" })).toBeTruthy();
  });

  it.each([
    ["an assistant message", message({ role: "assistant", status: "read" })],
    ["a user message that never had a run", message()],
  ])("draws no ring for %s", (_case, shown) => {
    show({ message: shown });
    expect(screen.queryByRole("img")).toBeNull();
  });
});

describe("AiStatusRing", () => {
  it.each([
    ["unread", "等待处理", "border-neutral-400"],
    ["judging", "AI 判断中", "tk-spin_1s"],
    ["generating", "AI 生成中", "tk-spin_0.8s"],
    ["read", "已处理", "border-emerald-500"],
    ["no_reply", "AI 判断无需回复", "border-dashed"],
    ["waiting_network", "等待网络", "border-amber-500/60"],
    ["failed", "失败，可重试", "border-rose-500"],
  ])("draws %s as %s", (status, label, look) => {
    render(<AiStatusRing status={status} />);
    const ring = screen.getByRole("img", { name: label });
    expect(ring.getAttribute("title")).toBe(label);
    expect(ring.className).toContain(look);
  });

  it.each([undefined, "", "dreaming", "toString"])("draws nothing for %s", (status) => {
    const { container } = render(<AiStatusRing status={status} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("the action menu", () => {
  const all = { onEdit: vi.fn(), onDelete: vi.fn(), onRetry: vi.fn() };

  it.each([
    ["a user message", message(), all, ["复制原文", "编辑", "删除"]],
    ["a failed user message", message({ status: "failed" }), all, ["复制原文", "编辑", "重试", "删除"]],
    ["a failed one without retry", message({ status: "failed" }), { onDelete: vi.fn() }, ["复制原文", "删除"]],
    ["an assistant message", message({ role: "assistant", status: "failed" }), all, ["复制原文", "删除"]],
    ["a message with a transcript", message({ segments: [audio("words")] }), {}, ["复制原文", "复制含转写"]],
    ["a message with blank transcripts", message({ segments: [audio("  ")] }), {}, ["复制原文"]],
  ])("offers for %s: %j", (_case, shown, callbacks, labels) => {
    show({ message: shown, ...callbacks });
    expect(menuLabels()).toEqual(labels);
  });

  it.each([
    ["编辑", "onEdit"],
    ["重试", "onRetry"],
    ["删除", "onDelete"],
  ] as const)("calls back with the message id from %s", (label, callback) => {
    const callbacks = { onEdit: vi.fn(), onDelete: vi.fn(), onRetry: vi.fn() };
    show({ message: message({ status: "failed" }), ...callbacks });
    fireEvent.click(screen.getByRole("menuitem", { name: label }));
    expect(callbacks[callback]).toHaveBeenCalledWith("m1");
  });

  it.each([
    ["复制原文", message({ text: "🎙 1:05 hello" }), "🎙 1:05 hello", "已复制原文"],
    ["复制含转写", message({ text: "🎙 1:05", segments: [audio(" spoken words ")] }), "spoken words", "已复制含转写内容"],
    [
      "复制含转写",
      message({ segments: [{ type: "text", text: "a " }, audio("said"), { type: "image" }, audio(undefined, 3), { type: "text", text: " b" }] }),
      "a said🎙 0:03 b",
      "已复制含转写内容",
    ],
  ])("%s copies the right text", async (label, shown, copied, toast) => {
    show({ message: shown });
    fireEvent.click(screen.getByRole("menuitem", { name: label }));
    expect(writeText).toHaveBeenCalledWith(copied);
    expect(await screen.findByText(toast)).toBeTruthy();
  });

  it("reports a refused clipboard", async () => {
    writeText.mockImplementation(() => Promise.reject(new Error("denied")));
    show();
    fireEvent.click(screen.getByRole("menuitem", { name: "复制原文" }));
    expect(await screen.findByText("复制失败：浏览器拒绝了剪贴板访问")).toBeTruthy();
  });

  it.each([
    [true, "user", "right-full"],
    [true, "assistant", "left-full"],
    [false, "user", "top-full"],
    [false, "assistant", "top-full"],
  ])("with a mouse on a wide=%s screen, sits by the %s's bubbles (%s) and shows on hover", (isWide, role, place) => {
    media.set(WIDE_LAYOUT_QUERY, isWide);
    show({ message: message({ role: role as ChatMessage["role"] }) });
    const menu = screen.getByRole("menu");
    expect(menu.className).toContain(place);
    expect(menu.className).toContain("group-hover:opacity-100");
    expect(menu.className).toContain("duration-150");
  });
});

describe("the action menu on a touch screen", () => {
  beforeEach(() => {
    media.set(FINE_POINTER_QUERY, false);
    vi.useFakeTimers();
  });
  const row = () => document.querySelector("[data-message-id]")!;
  const press = (x = 10, y = 10) => fireEvent.pointerDown(row(), { button: 0, clientX: x, clientY: y });

  it("suppresses selection and callouts, and shows no menu until asked", () => {
    show();
    expect(row().className).toContain("select-none");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens after a 450 ms press and stays open when the finger lifts", () => {
    show();
    press();
    act(() => vi.advanceTimersByTime(449));
    expect(screen.queryByRole("menu")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.pointerUp(row());
    fireEvent.click(screen.getByTestId("message-menu-backdrop"));
    expect(screen.getByRole("menu")).toBeTruthy();
  });

  it.each([
    ["moving 11 px across", () => fireEvent.pointerMove(row(), { clientX: 21, clientY: 10 })],
    ["moving 11 px down", () => fireEvent.pointerMove(row(), { clientX: 10, clientY: 21 })],
    ["lifting", () => fireEvent.pointerUp(row())],
    ["cancelling", () => fireEvent.pointerCancel(row())],
    ["leaving", () => fireEvent.pointerLeave(row())],
  ])("opens nothing after %s before 450 ms", (_case, interrupt) => {
    show();
    press();
    act(() => vi.advanceTimersByTime(200));
    interrupt();
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("tolerates moves of 10 px", () => {
    show();
    press();
    fireEvent.pointerMove(row(), { clientX: 20, clientY: 0 });
    act(() => vi.advanceTimersByTime(450));
    expect(screen.getByRole("menu")).toBeTruthy();
  });

  it("ignores presses of other buttons", () => {
    show();
    fireEvent.pointerDown(row(), { button: 2, clientX: 0, clientY: 0 });
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens on the context-menu event, suppressing its default", () => {
    show();
    expect(fireEvent.contextMenu(row())).toBe(false);
    expect(screen.getByRole("menu")).toBeTruthy();
  });

  it("closes from the backdrop after 500 ms, from the back action, and after a choice", () => {
    const onEdit = vi.fn();
    show({ onEdit });
    fireEvent.contextMenu(row());
    act(() => vi.advanceTimersByTime(499));
    fireEvent.click(screen.getByTestId("message-menu-backdrop"));
    expect(screen.getByRole("menu")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    fireEvent.click(screen.getByTestId("message-menu-backdrop"));
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(row());
    act(() => {
      expect(runBackAction("#/chat/n")).toBe("consumed");
    });
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(row());
    fireEvent.click(screen.getByRole("menuitem", { name: "编辑" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onEdit).toHaveBeenCalledWith("m1");
  });
});
