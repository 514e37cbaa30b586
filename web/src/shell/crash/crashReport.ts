// The text that "复制错误与诊断" puts on the clipboard.

import { errorMessageOf, errorStackOf } from "./errorText";

export interface DiagnosticsSource {
  collect(): Promise<unknown>;
  summarize(snapshot: unknown): string;
}

/**
 * The message, the stack, a separator and the diagnostics (summary, a blank
 * line, the snapshot as indented JSON), joined by line breaks with empty
 * parts skipped. A failing collection is replaced by its reason; never throws.
 */
export async function buildCrashReport(error: unknown, diagnostics: DiagnosticsSource): Promise<string> {
  let diagnosticsText: string;
  try {
    const snapshot = await diagnostics.collect();
    diagnosticsText = [diagnostics.summarize(snapshot), "", JSON.stringify(snapshot, null, 2)].join("\n");
  } catch (failure) {
    diagnosticsText = `诊断快照生成失败: ${errorMessageOf(failure)}`;
  }
  return [errorMessageOf(error), errorStackOf(error) ?? "", "--- 诊断快照 ---", diagnosticsText]
    .filter((part) => part !== "")
    .join("\n");
}
