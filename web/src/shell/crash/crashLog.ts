// The crash log: the last few page failures, kept in local storage across
// starts so that support can read them from a diagnostics snapshot.

import { hasStorage, readStored, writeStored } from "../../lib/webStorage";
import { BOOT_IN_PROGRESS_KEY, READY_AT_KEY } from "./bootFlags";
import { errorMessageOf, errorStackOf } from "./errorText";

export interface CrashRecord {
  at: number;
  message: string;
  stack?: string;
}

export const CRASH_LOG_KEY = "tarnwick:crash-log";
export const CRASH_LOG_LIMIT = 10;
/** A crash this soon after a start finished counts against that start. */
export const CRASH_AFTER_READY_WINDOW = 60_000;

const STACK_LIMIT = 4000;
const TEXT_LIMIT = 1000;

/** Builds the record of one failure without storing it. */
export function toCrashRecord(error: unknown, at: number): CrashRecord {
  if (error instanceof Error) {
    const stack = errorStackOf(error);
    const record: CrashRecord = { at, message: errorMessageOf(error) };
    if (stack !== undefined) record.stack = stack.slice(0, STACK_LIMIT);
    return record;
  }
  return { at, message: errorMessageOf(error).slice(0, TEXT_LIMIT) };
}

function isCrashRecord(value: unknown): value is CrashRecord {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.at === "number" &&
    typeof record.message === "string" &&
    (record.stack === undefined || typeof record.stack === "string")
  );
}

/**
 * The stored crash log, oldest first. Empty when absent, unreadable or not a
 * list; entries that are not crash records are left out.
 */
export function readCrashLog(): CrashRecord[] {
  const text = readStored(CRASH_LOG_KEY);
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter(isCrashRecord) : [];
  } catch {
    return [];
  }
}

/**
 * Records a failure of the page and answers its record. A crash shortly
 * after the last start finished marks the start as unfinished again, so the
 * next start enters safe mode. Never throws.
 */
export function recordCrash(error: unknown, now: number = Date.now()): CrashRecord {
  const record = toCrashRecord(error, now);
  if (!hasStorage("local")) return record;

  const readyAt = Number(readStored(READY_AT_KEY));
  const sinceReady = now - readyAt;
  if (readyAt > 0 && sinceReady >= 0 && sinceReady < CRASH_AFTER_READY_WINDOW) {
    writeStored(BOOT_IN_PROGRESS_KEY, String(now));
  }

  const log = readCrashLog();
  log.push(record);
  writeStored(CRASH_LOG_KEY, JSON.stringify(log.slice(-CRASH_LOG_LIMIT)));
  return record;
}
