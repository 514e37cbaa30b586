// Faults the tests switch on through the control interface: each matches a
// method and a path pattern ("*" one path segment, "**" any rest) and acts
// on the next `times` matching requests, then is gone. They live in memory:
// a restart clears them.

import { ApiError, defaultCodeForStatus, schemaViolation } from "./apiError.js";

export const FAULT_KINDS = [
  // Waits `ms` and then serves the request normally.
  "delay",
  // Answers `status` with the envelope {code, message, details} (codes by
  // status when left out) and `retryAfter` (seconds or a date text).
  "status",
  // Answers 404 with an HTML page and no envelope.
  "html-404",
  // Answers `status` (200 unless given) with `body` as it stands: answers a
  // client must refuse (not JSON, fields missing).
  "raw",
  // Closes the connection before the request is served: nothing is stored.
  "drop",
  // Serves and commits the request, then closes the connection halfway
  // through the answer's body.
  "drop-mid-body",
  // Serves and commits the request, then ends the server process before
  // any answer leaves.
  "exit-after-commit",
  // Event stream: answers 200 and ends the body at once.
  "stream-end",
  // Event stream: answers 200 and then sends nothing, not even comments.
  "stream-silent",
];

function patternToRegExp(pattern) {
  const escaped = pattern
    .split(/(\*\*|\*)/)
    .map((part) => (part === "**" ? ".*" : part === "*" ? "[^/]*" : part.replace(/[.+?^${}()|[\]\\]/g, "\\$&")))
    .join("");
  return new RegExp(`^${escaped}$`);
}

export class FaultSwitches {
  constructor() {
    this.faults = [];
    this.nextId = 1;
  }

  /** Adds a fault; answers it with its id. Throws SCHEMA_VIOLATION on a bad one. */
  add(spec) {
    if (spec === null || typeof spec !== "object") throw schemaViolation("fault");
    if (!FAULT_KINDS.includes(spec.kind)) throw schemaViolation("kind", `未知的故障类型：${spec.kind}`);
    if (typeof spec.path !== "string" || !spec.path.startsWith("/")) throw schemaViolation("path");
    const times = spec.times ?? 1;
    if (!Number.isInteger(times) || times < 1) throw schemaViolation("times");
    if (spec.kind === "status" && !(Number.isInteger(spec.status) && spec.status >= 100 && spec.status <= 599)) {
      throw schemaViolation("status");
    }
    if (spec.kind === "delay" && !(Number.isInteger(spec.ms) && spec.ms >= 0)) throw schemaViolation("ms");
    if (spec.kind === "raw" && typeof spec.body !== "string") throw schemaViolation("body");
    const fault = {
      ...spec,
      id: this.nextId++,
      method: (spec.method ?? "*").toUpperCase(),
      times,
      remaining: times,
      pattern: patternToRegExp(spec.path),
    };
    this.faults.push(fault);
    return this.describe(fault);
  }

  /** Takes one use of the first fault matching the request, or null. */
  take(method, path) {
    const fault = this.faults.find((f) => (f.method === "*" || f.method === method) && f.pattern.test(path));
    if (!fault) return null;
    fault.remaining -= 1;
    if (fault.remaining === 0) this.faults = this.faults.filter((f) => f !== fault);
    return fault;
  }

  list() {
    return this.faults.map((fault) => this.describe(fault));
  }

  clear() {
    this.faults = [];
  }

  describe(fault) {
    const { pattern: _pattern, ...rest } = fault;
    return rest;
  }
}

/** The error a `status` fault answers. */
export function faultError(fault) {
  const headers = { ...(fault.headers ?? {}) };
  if (fault.retryAfter !== undefined) headers["Retry-After"] = String(fault.retryAfter);
  const code = fault.code ?? defaultCodeForStatus(fault.status);
  return new ApiError(fault.status, code, fault.message ?? `服务端故障（${fault.status}）`, fault.details ?? {}, headers);
}
