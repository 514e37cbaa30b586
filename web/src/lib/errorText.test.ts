import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

describe("errorText", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    ["an error", new TypeError("连接失败"), "连接失败"],
    ["an error without a message", new Error(""), ""],
    ["a text", "数据库尚未打开", "数据库尚未打开"],
    ["an object", { code: 5, detail: "busy" }, '{"code":5,"detail":"busy"}'],
    ["a cyclic object", cyclic, "[object Object]"],
    ["undefined", undefined, "undefined"],
  ])("words %s", (_case, value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});
