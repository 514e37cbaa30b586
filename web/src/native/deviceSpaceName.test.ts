import { describe, expect, it } from "vitest";
import { formatDeviceSpaceName } from "./deviceSpaceName";

describe("formatDeviceSpaceName", () => {
  it.each([
    { platform: "desktop", id: "3F2A9c1e-0000-4000-8000-000000000000", n: 1, name: "桌面 · 3f2a" },
    { platform: "desktop", id: "3f2a9c1e-0000", n: 2, name: "桌面 · 3f2a #2" },
    { platform: "web", id: "-_-A-b", n: 1, name: "浏览器 · ab" },
    { platform: "android", id: "----", n: 1, name: "安卓 · 0000" },
    { platform: "ios", id: "xyz12", n: 3, name: "iOS · xyz1 #3" },
  ] as const)("$platform $id #$n -> $name", ({ platform, id, n, name }) => {
    expect(formatDeviceSpaceName(platform, id, n)).toBe(name);
  });
});
