// The words of the boot splash, apart from the stage texts of the store.

export const SLOW_NOTE_AFTER_MS = 6000;
export const STALLED_NOTE_AFTER_MS = 14_000;
export const ELAPSED_HIDDEN_FOR_MS = 900;

/** "第 N 次尝试" from the second attempt on, then the stage's detail, joined by " · ". */
export function bootDetailLine(attempt: number, detail: string | null): string {
  const parts: string[] = [];
  if (attempt > 1) parts.push(`第 ${attempt} 次尝试`);
  if (detail) parts.push(detail);
  return parts.join(" · ");
}

/** Seconds with one decimal below 10 s and none from 10 s on. */
export function elapsedText(elapsedMs: number): string {
  const seconds = Math.max(0, elapsedMs) / 1000;
  return `已用时 ${seconds < 10 ? seconds.toFixed(1) : Math.floor(seconds)} 秒`;
}

/** The bar's fill in percent: never below 4, never above 100. */
export function progressPercent(progress: number): number {
  const percent = Number.isFinite(progress) ? progress * 100 : 0;
  return Math.min(100, Math.max(4, percent));
}

/**
 * The note under a slow start. It promises nothing the page does not do: no
 * attempt is abandoned or retried on a timer, and an unfinished start leads
 * the next one into safe mode.
 */
export function slowStartNote(elapsedMs: number): string | null {
  if (elapsedMs < SLOW_NOTE_AFTER_MS) return null;
  if (elapsedMs < STALLED_NOTE_AFTER_MS) return "比平时慢一些，还在等本地数据库响应，请稍候。";
  return "还在打开本地数据库。如果一直没有进展，可以退出 Tarnwick 后重新打开，下次会以安全模式启动。";
}
