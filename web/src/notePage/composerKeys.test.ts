import { describe, expect, it } from "vitest";
import { composerPlaceholder, isSendKey, type EnterKey, type KeyContext } from "./composerKeys";
import { applyFormat, type FormatKind } from "./textFormatting";

const enter = (init: Partial<EnterKey> = {}): EnterKey => ({
  key: "Enter",
  keyCode: 13,
  isComposing: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...init,
});
const mouse: KeyContext = { sendMode: "enter", isFinePointer: true, isCompositionEnding: false };

describe("isSendKey", () => {
  it.each<[string, Partial<EnterKey>, Partial<KeyContext>, boolean]>([
    ["plain Enter, mode enter, mouse", {}, {}, true],
    ["plain Enter, mode mod-enter", {}, { sendMode: "mod-enter" }, false],
    ["plain Enter on a touch screen", {}, { isFinePointer: false }, false],
    ["Shift+Enter", { shiftKey: true }, {}, false],
    ["Alt+Enter", { altKey: true }, {}, false],
    ["Ctrl+Enter, mode mod-enter", { ctrlKey: true }, { sendMode: "mod-enter" }, true],
    ["Meta+Enter on a touch screen", { metaKey: true }, { isFinePointer: false }, true],
    ["Enter while composing", { isComposing: true }, {}, false],
    ["Ctrl+Enter while composing", { isComposing: true, ctrlKey: true }, {}, false],
    ["key code 229", { keyCode: 229 }, {}, false],
    ["the Enter just after compositionend", {}, { isCompositionEnding: true }, false],
    ["another key", { key: "a" }, {}, false],
  ])("%s → %s", (_name, key, context, sends) => {
    expect(isSendKey(enter(key), { ...mouse, ...context })).toBe(sends);
  });

  it("names the send key in the placeholder", () => {
    expect(composerPlaceholder("enter", true)).toBe("记录点什么…（Enter 发送，Shift + Enter 换行）");
    expect(composerPlaceholder("mod-enter", true)).toBe("记录点什么…（Ctrl/⌘ + Enter 发送）");
    expect(composerPlaceholder("enter", false)).toBe("记录点什么…");
  });
});

describe("applyFormat", () => {
  it.each<[FormatKind, string, number, number, string, number, number]>([
    ["bold", "ab", 1, 1, "a**文本**b", 3, 5],
    ["bold", "hello world", 6, 11, "hello **world**", 8, 13],
    ["italic", "x", 0, 1, "*x*", 1, 2],
    ["code", "run", 0, 3, "`run`", 1, 4],
    ["quote", "one\ntwo", 5, 6, "one\n> two", 7, 8],
    ["bullet", "item", 2, 2, "- item", 4, 4],
    ["ordered", "a\nb", 0, 0, "1. a\nb", 3, 3],
  ])("%s on %j [%i, %i]", (kind, text, start, end, next, nextStart, nextEnd) => {
    expect(applyFormat(kind, { text, start, end })).toEqual({ text: next, start: nextStart, end: nextEnd });
  });
});
