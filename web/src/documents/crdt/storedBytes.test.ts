import { describe, expect, it } from "vitest";
import { hexBytes, storedBytes } from "./storedBytes";

describe("reading byte columns", () => {
  it.each([
    ["a byte array", new Uint8Array([1, 255]), [1, 255]],
    ["the bridge's blob object", { $blob: [0, 7, 255] }, [0, 7, 255]],
    ["text", "0102", []],
    ["null", null, []],
    ["a blob object without a list", { $blob: "x" }, []],
  ])("stored %s", (_name, value, expected) => {
    expect(Array.from(storedBytes(value))).toEqual(expected);
  });

  it.each([
    ["upper-case hex", "00FF7a", [0, 255, 122]],
    ["empty text", "", []],
    ["an odd length", "ABC", []],
    ["a character that is no digit", "0G", []],
    ["text beyond ASCII", "0٣", []],
    ["a number", 12, []],
  ])("hex %s", (_name, value, expected) => {
    expect(Array.from(hexBytes(value))).toEqual(expected);
  });
});
