const pad = (n: number) => String(n).padStart(2, "0");

/**
 * How long ago `time` (milliseconds) was, as the note shows it: "刚刚",
 * minutes, hours, then "昨天"/days with the clock time, then month-day and
 * clock time. Uses the device's time zone; `now` is for tests.
 */
export function formatRelativeTime(time: number, now: number = Date.now()): string {
  const minutes = Math.floor((now - time) / 60_000);
  if (minutes < 1) return "刚刚";
  if (minutes < 60) return `${minutes}分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}小时前`;
  const date = new Date(time);
  const clock = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
  const days = Math.floor(hours / 24);
  if (days === 1) return `昨天 ${clock}`;
  if (days < 7) return `${days}天前 ${clock}`;
  return `${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${clock}`;
}
