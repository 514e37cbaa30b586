// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmProvider } from "../shell/dialog/ConfirmProvider";
import { installMediaQueries } from "../shell/testing/mediaQueries";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { FINE_POINTER_QUERY } from "../shell/useMediaQuery";
import type { ChatMessage } from "./chatMessage";
import { Composer } from "./Composer";
import { flushDrafts, loadDraft } from "./drafts";

beforeEach(() => {
  localStorage.clear();
  installMediaQueries({ [FINE_POINTER_QUERY]: true });
});
afterEach(() => {
  cleanup();
  flushDrafts();
});

function mount(onSend: (text: string, segments: unknown[]) => Promise<boolean>, editingMessage?: ChatMessage, onCancelEdit?: () => void) {
  render(
    <ToastProvider>
      <ConfirmProvider>
        <Composer chatId="n1" disabled={false} onSend={onSend} editingMessage={editingMessage} onCancelEdit={onCancelEdit} />
      </ConfirmProvider>
    </ToastProvider>,
  );
  return screen.getByTestId("composer-input") as HTMLTextAreaElement;
}

const type = (area: HTMLTextAreaElement, text: string) => fireEvent.change(area, { target: { value: text } });
const sendKey = (area: HTMLTextAreaElement) => fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });

describe("Composer", () => {
  it("clears text and draft only once the message is stored, and refuses a second send meanwhile", async () => {
    let store: (stored: boolean) => void = () => {};
    const onSend = vi.fn(() => new Promise<boolean>((resolve) => (store = resolve)));
    const area = mount(onSend);
    type(area, "  你好  ");
    flushDrafts();
    sendKey(area);
    sendKey(area);
    expect(onSend).toHaveBeenCalledTimes(1);
    expect(onSend).toHaveBeenCalledWith("  你好  ", [{ type: "text", text: "  你好  " }]);
    expect(area.value).toBe("  你好  ");
    expect(loadDraft("n1")?.text).toBe("  你好  ");
    await act(async () => store(true));
    expect(area.value).toBe("");
    expect(loadDraft("n1")).toBeNull();
  });

  it("keeps text and draft when the send is refused", async () => {
    const area = mount(async () => false);
    type(area, "没存上");
    await act(async () => sendKey(area));
    expect(area.value).toBe("没存上");
    flushDrafts();
    expect(loadDraft("n1")?.text).toBe("没存上");
  });

  it("starts from the stored draft, and from the message when editing without touching the draft", () => {
    localStorage.setItem("tarnwick:draft:n1", JSON.stringify({ text: "草稿", audio: [] }));
    const area = mount(async () => true);
    expect(area.value).toBe("草稿");
    cleanup();
    const edited = mount(async () => true, { id: "m1", chatId: "n1", role: "user", text: "原文", timestamp: 1 });
    expect(edited.value).toBe("原文");
    type(edited, "原文改");
    flushDrafts();
    expect(loadDraft("n1")?.text).toBe("草稿");
    expect(screen.getByLabelText("保存修改")).toBeTruthy();
  });

  it.each([
    { case: "while editing", isEditing: true, init: {}, cancels: true },
    { case: "while an input method composes", isEditing: true, init: { keyCode: 229 }, cancels: false },
    { case: "outside edit mode", isEditing: false, init: {}, cancels: false },
  ])("Escape $case cancels the edit: $cancels", ({ isEditing, init, cancels }) => {
    const onCancelEdit = vi.fn();
    const onSend = vi.fn(async () => true);
    const area = mount(onSend, isEditing ? { id: "m1", chatId: "n1", role: "user", text: "原文", timestamp: 1 } : undefined, onCancelEdit);
    type(area, "原文改了一半");
    fireEvent.keyDown(area, { key: "Escape", ...init });
    expect(onCancelEdit).toHaveBeenCalledTimes(cancels ? 1 : 0);
    expect(onSend).not.toHaveBeenCalled();
  });

  it("wraps the selection in bold marks and selects the wrapped word", async () => {
    const area = mount(async () => true);
    type(area, "ab");
    area.setSelectionRange(1, 1);
    fireEvent.click(screen.getByLabelText("粗体"));
    expect(area.value).toBe("a**文本**b");
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect([area.selectionStart, area.selectionEnd]).toEqual([3, 5]);
  });

  it("never sends while an input method composes", () => {
    const onSend = vi.fn(async () => true);
    const area = mount(onSend);
    type(area, "拼音");
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true, keyCode: 229 });
    fireEvent.compositionEnd(area, { data: "拼音" });
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });
    expect(onSend).not.toHaveBeenCalled();
  });
});
