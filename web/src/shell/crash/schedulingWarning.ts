// The browser's ResizeObserver scheduling warning arrives as an uncaught
// error event although nothing failed; it must not count as a crash.

const RESIZE_OBSERVER_WARNING =
  /^ResizeObserver loop (limit exceeded|completed with undelivered notifications)\.?$/;

export function isSchedulingWarning(text: unknown): boolean {
  return typeof text === "string" && RESIZE_OBSERVER_WARNING.test(text.trim());
}
