/**
 * Bytes of a BLOB column as the storage driver answers them: a byte array,
 * or the native bridge's {$blob: [byte, ...]}. Anything else reads as no bytes.
 */
export function storedBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (value !== null && typeof value === "object" && Array.isArray((value as { $blob?: unknown }).$blob)) {
    return new Uint8Array((value as { $blob: number[] }).$blob);
  }
  return new Uint8Array(0);
}

const NIBBLES = new Int8Array(128).fill(-1);
for (let digit = 0; digit < 16; digit += 1) {
  NIBBLES["0123456789abcdef".charCodeAt(digit)] = digit;
  NIBBLES["0123456789ABCDEF".charCodeAt(digit)] = digit;
}

/**
 * Bytes of a BLOB column read as SQLite's `hex()` text. Across the page
 * bridge a byte array travels as a JSON list of numbers, several times the
 * size of its hexadecimal text and far slower to build and parse, so large
 * columns are read this way. Text that is not hexadecimal reads as no bytes.
 */
export function hexBytes(value: unknown): Uint8Array {
  if (typeof value !== "string" || value.length % 2 !== 0) return new Uint8Array(0);
  const bytes = new Uint8Array(value.length / 2);
  for (let i = 0, j = 0; i < bytes.length; i += 1, j += 2) {
    const high = NIBBLES[value.charCodeAt(j)] ?? -1;
    const low = NIBBLES[value.charCodeAt(j + 1)] ?? -1;
    if (high < 0 || low < 0) return new Uint8Array(0);
    bytes[i] = (high << 4) | low;
  }
  return bytes;
}
