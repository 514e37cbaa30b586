// Replaced when the native-services area lands: a stand-in for its
// diagnostics snapshot. It builds no snapshot of its own: collecting fails
// with a plain reason, which the crash screen copies in place of the snapshot.

export type DiagnosticsSnapshot = Record<string, unknown>;

export async function collectDiagnostics(): Promise<DiagnosticsSnapshot> {
  throw new Error("诊断快照尚未接入");
}

export function summarizeDiagnostics(_snapshot: DiagnosticsSnapshot): string {
  return "";
}
