// The value encoding of the desktop program's statement commands, page side.

import type { SqlParam } from "../databaseHandle";

/** A parameter as `db_exec` takes it. */
export type BridgeParam = null | boolean | number | string | number[] | { $bigint: string };

/** Encodes one parameter: big integers as `{ $bigint }`, bytes as a list of byte numbers. */
export function toBridgeParam(value: SqlParam): BridgeParam {
  if (value === undefined || value === null) return null;
  if (typeof value === "bigint") return { $bigint: value.toString() };
  if (value instanceof Uint8Array) return Array.from(value);
  return value;
}

export function toBridgeParams(values: readonly SqlParam[] | undefined): BridgeParam[] {
  return values ? values.map(toBridgeParam) : [];
}

/** The bytes of a BLOB value as `db_exec` answers it (`{ $blob: [...] }`), or null for anything else. */
export function blobBytes(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (typeof value === "object" && value !== null && Array.isArray((value as { $blob?: unknown }).$blob)) {
    return Uint8Array.from((value as { $blob: number[] }).$blob);
  }
  return null;
}
