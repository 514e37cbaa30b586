// The three-way field merge of an entity that changed on both sides: each
// field by its policy; what cannot be decided is answered as a conflict.

import type { SyncKind } from "../store/entityKinds";
import type { FieldConflict } from "./syncEngine";

export type FieldPolicy = "immutable" | "normal" | "structural" | "max-clock" | "sort-order" | "derived" | "terminal-state";

const COMMON: Record<string, FieldPolicy> = {
  id: "immutable",
  workspaceId: "immutable",
  createdAt: "immutable",
  updatedAt: "max-clock",
  deletedAt: "normal",
};

export const FIELD_POLICIES: Readonly<Record<SyncKind, Readonly<Record<string, FieldPolicy>>>> = {
  workspace: { ...COMMON, ownerId: "immutable", name: "normal", kind: "normal" },
  chat: {
    ...COMMON,
    parentId: "structural",
    sortOrder: "sort-order",
    title: "normal",
    description: "normal",
    replyMode: "normal",
    summary: "normal",
    summaryUpdatedAt: "max-clock",
    summaryEditedByUser: "normal",
    lastMessageText: "derived",
    lastMessageTimestamp: "derived",
    messageCount: "derived",
  },
  audio: {
    ...COMMON,
    blobSha256: "immutable",
    durationMs: "immutable",
    contentType: "immutable",
    sizeBytes: "immutable",
    transcript: "normal",
    transcriptStatus: "terminal-state",
  },
};

const TERMINAL_RANKS: Record<string, number> = { none: 0, processing: 1, failed: 2, done: 2 };

type Fields = Record<string, unknown>;

function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== typeof b || typeof a !== "object") return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((item, i) => deepEqual(item, b[i]));
  }
  const ka = Object.keys(a as Fields);
  const kb = Object.keys(b as Fields);
  return ka.length === kb.length && ka.every((key) => Object.hasOwn(b as Fields, key) && deepEqual((a as Fields)[key], (b as Fields)[key]));
}

const has = (record: Fields | null, field: string) => record !== null && Object.hasOwn(record, field);
const read = (record: Fields | null, field: string) => (has(record, field) ? record![field] : null);
const rank = (value: unknown) => (typeof value === "string" && Object.hasOwn(TERMINAL_RANKS, value) ? TERMINAL_RANKS[value] : -1);

/** Merges `mine` and `theirs` from their common `base`; conflicting fields keep mine and are reported. */
export function mergeEntity(kind: SyncKind, base: Fields | null, mine: Fields, theirs: Fields): { merged: Fields; conflicts: FieldConflict[] } {
  const merged: Fields = {};
  const conflicts: FieldConflict[] = [];
  const policies = FIELD_POLICIES[kind];
  for (const field of new Set([...Object.keys(theirs), ...Object.keys(mine)])) {
    const policy = policies[field] ?? "normal";
    if (policy === "derived") {
      if (has(theirs, field)) merged[field] = theirs[field];
      continue;
    }
    if (policy === "immutable" || (policy === "sort-order" && !has(mine, field))) {
      if (has(theirs, field)) merged[field] = theirs[field];
      else if (has(base, field)) merged[field] = base![field];
      continue;
    }
    const b = read(base, field);
    const m = read(mine, field);
    const t = read(theirs, field);
    const mineChanged = !deepEqual(m, b);
    const theirsChanged = !deepEqual(t, b);
    if (!mineChanged && !theirsChanged) merged[field] = b;
    else if (!theirsChanged) merged[field] = m;
    else if (!mineChanged) merged[field] = t;
    else if (deepEqual(m, t)) merged[field] = m;
    else if (policy === "max-clock" && typeof m === "number" && typeof t === "number") merged[field] = t > m ? t : m;
    else if (policy === "sort-order" && typeof m === "number" && typeof t === "number") merged[field] = t < m ? t : m;
    else if (policy === "terminal-state" && rank(m) !== rank(t)) merged[field] = rank(t) > rank(m) ? t : m;
    else {
      merged[field] = m;
      conflicts.push({ field, base: b, mine: m, theirs: t, resolution: "mine" });
    }
  }
  return { merged, conflicts };
}
