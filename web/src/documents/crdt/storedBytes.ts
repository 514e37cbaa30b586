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
