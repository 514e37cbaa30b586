/**
 * The sort key of a message created at `time` (milliseconds): the floored
 * time as 15 zero-padded decimal digits, so that text order is time order.
 * Negative and non-finite times give 0.
 */
export function orderKey(time: number): string {
  const ms = Number.isFinite(time) && time > 0 ? Math.floor(time) : 0;
  return String(ms).padStart(15, "0");
}
