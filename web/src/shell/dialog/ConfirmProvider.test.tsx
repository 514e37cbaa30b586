// @vitest-environment jsdom
import { act, cleanup, fireEvent, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { runBackAction } from "../back/backStack";
import { useConfirm, type Confirm } from "./confirmContext";
import { ConfirmProvider } from "./ConfirmProvider";

let confirm: Confirm;
function ask(request: Parameters<Confirm>[0]) {
  const { result } = renderHook(() => useConfirm(), { wrapper: ConfirmProvider });
  confirm = result.current;
  let answer!: Promise<boolean>;
  act(() => {
    answer = confirm(request);
  });
  return answer;
}

const backdrop = () => screen.getByRole("dialog").parentElement!;

afterEach(cleanup);

describe("confirm", () => {
  it("shows the request with the default button texts", () => {
    void ask({ title: "删除笔记", message: "将删除「周报」" });
    expect(screen.getByText("删除笔记")).toBeTruthy();
    expect(screen.getByText("将删除「周报」")).toBeTruthy();
    expect(screen.getByRole("button", { name: "确定" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "取消" })).toBeTruthy();
  });

  it.each([
    ["the confirm button", () => fireEvent.click(screen.getByRole("button", { name: "删除" })), true],
    ["the cancel button", () => fireEvent.click(screen.getByRole("button", { name: "留着" })), false],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" }), false],
    ["a press on the backdrop", () => fireEvent.pointerDown(backdrop()), false],
    ["a back action", () => act(() => void runBackAction("#/")), false],
  ])("answers through %s", async (_case, answerIt, expected) => {
    const answer = ask({ title: "删除", confirmText: "删除", cancelText: "留着", danger: true });
    answerIt();
    await expect(answer).resolves.toBe(expected);
  });

  it("is not answered by a press inside the dialog", async () => {
    const answer = ask({ title: "继续？" });
    fireEvent.pointerDown(screen.getByText("继续？"));
    const settled = await Promise.race([answer.then(() => "settled"), Promise.resolve("open")]);
    expect(settled).toBe("open");
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("answers false for a request that a newer one replaces", async () => {
    const first = ask({ title: "first" });
    let second!: Promise<boolean>;
    act(() => {
      second = confirm({ title: "second" });
    });
    await expect(first).resolves.toBe(false);
    expect(screen.getByText("second")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    await expect(second).resolves.toBe(true);
  });
});
