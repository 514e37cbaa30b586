// A short log of notable document events for the diagnostics snapshot, kept
// in local storage. Repeats within a few seconds are dropped so that a
// failing loop cannot flood it; storage errors are ignored.

import { readStored, writeStored } from "../../lib/webStorage";

const STORAGE_KEY = "tarnwick:diag-events";
const MAX_EVENTS = 50;
const REPEAT_WINDOW_MS = 5000;

export type DiagEventCode = "crdt.push-failed" | "crdt.incremental-applied" | "crdt.projection-loop";

export interface DiagEvent {
  code: DiagEventCode | string;
  /** What the event is about, usually a note id. */
  subject: string;
  data: Record<string, unknown>;
  at: number;
}

/** The stored events, oldest first; empty when absent or unreadable. */
export function readDiagEvents(): DiagEvent[] {
  try {
    const parsed: unknown = JSON.parse(readStored(STORAGE_KEY) ?? "[]");
    return Array.isArray(parsed) ? (parsed as DiagEvent[]) : [];
  } catch {
    return [];
  }
}

/**
 * Appends an event stamped now, unless the same code and subject were
 * recorded less than 5 s ago; keeps the newest 50.
 */
export function recordDiagEvent(event: Omit<DiagEvent, "at">): void {
  try {
    const now = Date.now();
    const events = readDiagEvents();
    const repeated = events.some((e) => e.code === event.code && e.subject === event.subject && now - e.at < REPEAT_WINDOW_MS);
    if (repeated) return;
    events.push({ ...event, at: now });
    writeStored(STORAGE_KEY, JSON.stringify(events.slice(-MAX_EVENTS)));
  } catch {
    // Diagnostics must never disturb the work they describe.
  }
}
