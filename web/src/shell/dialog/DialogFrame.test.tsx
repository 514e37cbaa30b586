// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogFrame } from "./DialogFrame";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Editor({ initialText }: { initialText: string }) {
  const [open, setOpen] = useState(true);
  const [text, setText] = useState(initialText);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <DialogFrame
        open={open}
        onClose={() => {
          setOpen(false);
          setText("changed after closing");
        }}
        title="重命名"
      >
        <p>{text}</p>
      </DialogFrame>
    </>
  );
}

describe("DialogFrame", () => {
  it("keeps its last content while it fades out for 160 ms, then leaves", () => {
    render(<Editor initialText="周报" />);
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(screen.getByText("周报")).toBeTruthy();
    act(() => vi.advanceTimersByTime(159));
    expect(screen.getByRole("dialog")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the title row only with a title, and places itself in the body", () => {
    const { container } = render(
      <DialogFrame open onClose={() => {}} footer={<button>好</button>}>
        <p>body</p>
      </DialogFrame>,
    );
    expect(screen.queryByRole("button", { name: "关闭" })).toBeNull();
    expect(container.querySelector("[role=dialog]")).toBeNull();
    expect(document.body.querySelector("[role=dialog]")).toBeTruthy();
  });

  it("closes only the topmost of two open dialogs on Escape", () => {
    const closeOuter = vi.fn();
    const closeInner = vi.fn();
    render(
      <>
        <DialogFrame open onClose={closeOuter} title="设置" />
        <DialogFrame open onClose={closeInner} title="确认" />
      </>,
    );
    fireEvent.keyDown(document, { key: "Escape" });
    expect(closeInner).toHaveBeenCalledOnce();
    expect(closeOuter).not.toHaveBeenCalled();
  });
});
