import { describe, expect, it } from "vitest";
import { formatStorageUsage } from "./storageDescription";

describe("formatStorageUsage", () => {
  it.each([
    { size: 0, text: "0 KB" },
    { size: undefined, text: "0 KB" },
    { size: 1536, text: "2 KB" },
    { size: 1048575, text: "1024 KB" },
    { size: 1048576, text: "1.0 MB" },
    { size: 5 * 1048576, text: "5.0 MB" },
    { size: 1.25 * 1048576, text: "1.3 MB" },
  ])("shows $size bytes as $text", ({ size, text }) => {
    expect(formatStorageUsage(size)).toBe(text);
  });
});
