import { afterEach, describe, expect, it, vi } from "vitest";
import { pushBackHandler, runBackAction, setRootBackHandler } from "./backStack";

const removals: (() => void)[] = [];
function push(handler: () => boolean) {
  const remove = pushBackHandler(handler);
  removals.push(remove);
  return remove;
}

afterEach(() => {
  removals.splice(0).forEach((remove) => remove());
  setRootBackHandler(null);
});

describe("the back stack", () => {
  it("asks the newest handler first and stops at the one that consumes", () => {
    const older = vi.fn(() => true);
    const newer = vi.fn(() => true);
    push(older);
    push(newer);
    expect(runBackAction("#/chat/1")).toBe("consumed");
    expect(newer).toHaveBeenCalledOnce();
    expect(older).not.toHaveBeenCalled();
  });

  it("passes over handlers that decline, then asks the root handler", () => {
    const root = vi.fn(() => true);
    push(() => false);
    setRootBackHandler(root);
    expect(runBackAction("#/")).toBe("consumed");
    expect(root).toHaveBeenCalledOnce();
  });

  it("removes a handler once, whatever order the removals come in", () => {
    const first = vi.fn(() => true);
    const removeFirst = push(first);
    const removeSecond = push(() => true);
    removeSecond();
    removeFirst();
    removeSecond();
    const third = vi.fn(() => true);
    push(third);
    runBackAction("#/");
    expect(first).not.toHaveBeenCalled();
    expect(third).toHaveBeenCalledOnce();
  });

  it.each([
    ["#/chat/42", "back"],
    ["#/", "exit"],
    ["", "exit"],
  ])("with nothing to consume it, %j answers %s", (fragment, expected) => {
    setRootBackHandler(() => false);
    expect(runBackAction(fragment)).toBe(expected);
  });
});
