// Dates and durations as the note page shows them, in the device's time zone.
// `formatRelativeTime` lives with the note documents, which also use it.

const pad = (n: number) => String(n).padStart(2, "0");

const WEEKDAYS = ["星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"];

function midnight(time: number): number {
  const date = new Date(time);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** The label of a day separator: 今天, 昨天, a weekday within the week, else the date. */
export function formatDayLabel(time: number, now: number = Date.now()): string {
  // Rounded, so that a daylight-saving day of 23 or 25 hours still counts as one.
  const days = Math.round((midnight(now) - midnight(time)) / 86_400_000);
  const date = new Date(time);
  if (days === 0) return "今天";
  if (days === 1) return "昨天";
  if (days > 1 && days < 7) return WEEKDAYS[date.getDay()];
  const monthDay = `${pad(date.getMonth() + 1)}月${pad(date.getDate())}日`;
  return date.getFullYear() === new Date(now).getFullYear() ? monthDay : `${date.getFullYear()}年${monthDay}`;
}

/** Whether the message at `index` starts a new calendar day (always for the first). */
export function isNewDay(messages: readonly { timestamp: number }[], index: number): boolean {
  if (index === 0) return true;
  const previous = messages[index - 1];
  const current = messages[index];
  if (!previous || !current) return true;
  const a = new Date(previous.timestamp);
  const b = new Date(current.timestamp);
  return a.getFullYear() !== b.getFullYear() || a.getMonth() !== b.getMonth() || a.getDate() !== b.getDate();
}

/** "2026-03-07 09:05". */
export function formatDateTime(time: number): string {
  const date = new Date(time);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** Seconds as "m:ss", rounded, never below 0; minutes are not capped. */
export function formatDuration(seconds: number): string {
  const total = Number.isFinite(seconds) ? Math.max(0, Math.round(seconds)) : 0;
  return `${Math.floor(total / 60)}:${pad(total % 60)}`;
}
