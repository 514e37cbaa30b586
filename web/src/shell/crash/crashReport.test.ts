import { describe, expect, it } from "vitest";
import { buildCrashReport } from "./crashReport";

describe("the copied error report", () => {
  it("joins message, stack, separator, summary, a blank line and the indented snapshot", async () => {
    const error = new Error("render failed");
    error.stack = "Error: render failed\n    at View";
    const report = await buildCrashReport(error, {
      collect: async () => ({ crashes: 1 }),
      summarize: () => "desktop 1.2.55 · 崩溃 1",
    });
    expect(report).toBe(
      [
        "render failed",
        "Error: render failed\n    at View",
        "--- 诊断快照 ---",
        "desktop 1.2.55 · 崩溃 1",
        "",
        '{\n  "crashes": 1\n}',
      ].join("\n"),
    );
  });

  it("puts the collection's failure in place of the snapshot and skips the missing stack", async () => {
    const report = await buildCrashReport("plain text", {
      collect: async () => {
        throw new Error("no database");
      },
      summarize: () => "unused",
    });
    expect(report).toBe("plain text\n--- 诊断快照 ---\n诊断快照生成失败: no database");
  });
});
