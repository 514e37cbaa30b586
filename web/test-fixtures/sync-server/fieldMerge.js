// Field-by-field merge of an entity pushed on an older revision, with the
// same policies and three-way rule the client's pull uses: base is the
// revision the push was made on, mine the pushed record, theirs the
// server's current one. A field both sides changed to different values is
// a conflict, which the server settles for its own value.

const COMMON_POLICIES = {
  id: "immutable",
  workspaceId: "immutable",
  createdAt: "immutable",
  updatedAt: "max-clock",
  deletedAt: "normal",
};

export const FIELD_POLICIES = {
  workspace: { ...COMMON_POLICIES, ownerId: "immutable", name: "normal", kind: "normal" },
  chat: {
    ...COMMON_POLICIES,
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
    ...COMMON_POLICIES,
    blobSha256: "immutable",
    durationMs: "immutable",
    contentType: "immutable",
    sizeBytes: "immutable",
    transcript: "normal",
    transcriptStatus: "terminal-state",
  },
};

const TERMINAL_RANKS = { none: 0, processing: 1, failed: 2, done: 2 };

export function policyOf(kind, field) {
  return FIELD_POLICIES[kind]?.[field] ?? "normal";
}

export function deepEqual(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) return a.length === b.length && a.every((value, index) => deepEqual(value, b[index]));
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => key in b && deepEqual(a[key], b[key]));
}

const has = (record, field) => Object.prototype.hasOwnProperty.call(record, field);
const read = (record, field) => (has(record, field) ? record[field] : null);

/**
 * Merges one entity: answers {merged, conflicts} where each conflict is
 * {field, base, mine, theirs, resolution: "mine"}, with mine in merged, as
 * the client's merge reports it; the caller decides whose side to keep.
 */
export function mergeEntity(kind, base, mine, theirs) {
  const merged = {};
  const conflicts = [];
  const fields = [...new Set([...Object.keys(theirs), ...Object.keys(mine)])];
  for (const field of fields) {
    const policy = policyOf(kind, field);
    if (policy === "derived") {
      if (has(theirs, field)) merged[field] = theirs[field];
      continue;
    }
    if (policy === "immutable" || (policy === "sort-order" && !has(mine, field))) {
      if (has(theirs, field)) merged[field] = theirs[field];
      else if (has(base, field)) merged[field] = base[field];
      continue;
    }
    const [b, m, t] = [read(base, field), read(mine, field), read(theirs, field)];
    const mineChanged = !deepEqual(m, b);
    const theirsChanged = !deepEqual(t, b);
    if (!mineChanged && !theirsChanged) merged[field] = b;
    else if (mineChanged && !theirsChanged) merged[field] = m;
    else if (!mineChanged && theirsChanged) merged[field] = t;
    else if (deepEqual(m, t)) merged[field] = m;
    else if (policy === "max-clock" && typeof m === "number" && typeof t === "number") merged[field] = Math.max(m, t);
    else if (policy === "sort-order" && typeof m === "number" && typeof t === "number") merged[field] = Math.min(m, t);
    else if (policy === "terminal-state" && (TERMINAL_RANKS[m] ?? -1) !== (TERMINAL_RANKS[t] ?? -1)) {
      merged[field] = (TERMINAL_RANKS[m] ?? -1) > (TERMINAL_RANKS[t] ?? -1) ? m : t;
    } else {
      merged[field] = m;
      conflicts.push({ field, base: b, mine: m, theirs: t, resolution: "mine" });
    }
  }
  return { merged, conflicts };
}
