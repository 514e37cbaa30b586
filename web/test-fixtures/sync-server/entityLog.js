// The entities and their event log. Every write of an entity gets the
// next revision, keeps that revision's record (the base of later merges)
// and appends an entity event to the log that pulls and the stream read.
// Membership events go to named users only (the members and the one whose
// access changed), entity events to every member of the workspace.

export const ENTITY_KINDS = ["workspace", "chat", "audio"];

/** `audio_record` is the older name of `audio`; anything else unknown is null. */
export function normalizeEntityType(type) {
  if (type === "audio_record") return "audio";
  return ENTITY_KINDS.includes(type) ? type : null;
}

export function readEntity(state, kind, id) {
  const row = state.sql("SELECT * FROM entities WHERE entityType = ? AND entityId = ?").get(kind, id);
  return row ? { ...row, data: JSON.parse(row.data) } : null;
}

/** The entity's workspace, revision and deletion, without its record; null when unknown. */
export function entityHead(state, kind, id) {
  return state.sql("SELECT workspaceId, rev, deleted FROM entities WHERE entityType = ? AND entityId = ?").get(kind, id) ?? null;
}

export function entityAtRev(state, kind, id, rev) {
  const row = state.sql("SELECT data FROM entity_revs WHERE entityType = ? AND entityId = ? AND rev = ?").get(kind, id, rev);
  return row ? JSON.parse(row.data) : null;
}

/** Stores the entity's next revision and logs it; answers the new revision. */
export function writeEntity(state, { kind, id, workspaceId, record, previousRev }) {
  const rev = previousRev + 1;
  const data = JSON.stringify(record);
  const deleted = record.deletedAt === null || record.deletedAt === undefined ? 0 : 1;
  state
    .sql(`INSERT INTO entities (entityType, entityId, workspaceId, rev, data, deleted) VALUES (?, ?, ?, ?, ?, ?)
          ON CONFLICT(entityType, entityId) DO UPDATE SET rev = excluded.rev, data = excluded.data, deleted = excluded.deleted`)
    .run(kind, id, workspaceId, rev, data, deleted);
  state.sql("INSERT INTO entity_revs (entityType, entityId, rev, data) VALUES (?, ?, ?, ?)").run(kind, id, rev, data);
  state
    .sql("INSERT INTO events (workspaceId, kind, entityType, entityId, rev, entity) VALUES (?, 'entity', ?, ?, ?, ?)")
    .run(workspaceId, kind, id, rev, data);
  return rev;
}

/** Logs a membership change for each of `audience` (user ids). */
export function logMembership(state, { workspaceId, change, userId, role }, audience) {
  const membership = JSON.stringify({ change, userId, ...(role ? { role } : {}) });
  const insert = state.sql("INSERT INTO events (workspaceId, kind, membership, audienceUserId) VALUES (?, 'membership', ?, ?)");
  for (const recipient of new Set(audience)) insert.run(workspaceId, membership, recipient);
}

const VISIBLE_EVENTS = `(audienceUserId = @userId OR (audienceUserId IS NULL AND workspaceId IN
  (SELECT workspaceId FROM members WHERE userId = @userId)))`;

/** Up to `limit` events after `cursor` that the user may see, oldest first. */
export function visibleEvents(state, userId, cursor, limit) {
  return state.sql(`SELECT * FROM events WHERE seq > @cursor AND ${VISIBLE_EVENTS} ORDER BY seq LIMIT @limit`).all({ userId, cursor, limit });
}

export function visibleMaxSeq(state, userId) {
  return state.sql(`SELECT MAX(seq) AS seq FROM events WHERE ${VISIBLE_EVENTS}`).get({ userId }).seq ?? 0;
}

export function maxSeq(state) {
  return state.sql("SELECT MAX(seq) AS seq FROM events").get().seq ?? 0;
}

/** An event as the pull answers it, as JSON text (the stored record is spliced in unparsed). */
export function eventJson(row) {
  if (row.kind === "membership") {
    return JSON.stringify({ seq: row.seq, kind: "membership", workspaceId: row.workspaceId, membership: JSON.parse(row.membership) });
  }
  const head = JSON.stringify({ seq: row.seq, kind: "entity", workspaceId: row.workspaceId, entityType: row.entityType, entityId: row.entityId, rev: row.rev });
  return `${head.slice(0, -1)},"entity":${row.entity}}`;
}

/** A stored record's JSON text with its revision added. */
export function recordJsonWithRev(data, rev) {
  return data === "{}" ? `{"rev":${rev}}` : `${data.slice(0, -1)},"rev":${rev}}`;
}
