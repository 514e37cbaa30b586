// Entity records as the sync server sees them: read from the local rows for
// a push or a merge, and written back from the server's versions. A note's
// derived counters always come from the blocks this device holds.

import { randomUuid } from "../lib/randomUuid";
import type { DatabaseHandle, SqlParam } from "../store/databaseHandle";
import { ENTITY_TABLES, type SyncKind } from "../store/entityKinds";

export type EntityRecord = Record<string, unknown> & { id: string };

type Row = Record<string, unknown>;

const num = (value: unknown): number => {
  const n = typeof value === "number" ? value : Number(value);
  return value !== null && value !== undefined && value !== "" && Number.isFinite(n) ? n : 0;
};

const numOrNull = (value: unknown): number | null => {
  if (value === null || value === undefined || value === "") return null;
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : null;
};

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : value == null ? null : String(value));

const textOr = (value: unknown, fallback: string): string => (typeof value === "string" && value !== "" ? value : fallback);

function workspaceRecord(row: Row): EntityRecord {
  return {
    id: String(row.id),
    name: String(row.name ?? ""),
    ownerId: textOrNull(row.ownerId ?? row.userId ?? null),
    kind: textOr(row.kind, "personal"),
    createdAt: num(row.createdAt),
    updatedAt: num(row.updatedAt),
    deletedAt: numOrNull(row.deletedAt),
  };
}

function chatRecord(row: Row): EntityRecord {
  return {
    id: String(row.id),
    workspaceId: String(row.workspaceId ?? ""),
    parentId: textOrNull(row.parentId),
    title: String(row.title ?? ""),
    sortOrder: numOrNull(row.sortOrder),
    description: textOrNull(row.description),
    replyMode: textOr(row.replyMode, "smart"),
    summary: textOrNull(row.summary),
    summaryUpdatedAt: numOrNull(row.summaryUpdatedAt),
    summaryEditedByUser: num(row.summaryEditedByUser) !== 0,
    lastMessageText: textOrNull(row.lastMessageText),
    lastMessageTimestamp: numOrNull(row.lastMessageTimestamp),
    messageCount: num(row.messageCount),
    createdAt: num(row.createdAt),
    updatedAt: num(row.updatedAt),
    deletedAt: numOrNull(row.deletedAt),
  };
}

function audioRecord(row: Row): EntityRecord {
  const seconds = numOrNull(row.duration);
  return {
    id: String(row.id),
    workspaceId: typeof row.workspaceId === "string" ? row.workspaceId : "",
    blobSha256: textOrNull(row.blobSha256),
    contentType: textOrNull(row.contentType),
    sizeBytes: numOrNull(row.sizeBytes),
    durationMs: seconds === null ? null : Math.round(seconds * 1000),
    transcriptStatus: textOr(row.transcriptStatus, "none"),
    createdAt: num(row.createdAt),
    updatedAt: numOrNull(row.serverUpdatedAt) ?? num(row.createdAt),
    deletedAt: null,
  };
}

const BUILDERS: Record<SyncKind, (row: Row) => EntityRecord> = {
  workspace: workspaceRecord,
  chat: chatRecord,
  audio: audioRecord,
};

/** The EntityRecord a local row of `kind` reads as. */
export function recordOfRow(kind: SyncKind, row: Row): EntityRecord {
  return BUILDERS[kind](row);
}

/** The EntityRecord of the local row of `kind` with `id`, or null when there is none. */
export async function readSnapshot(db: DatabaseHandle, kind: SyncKind, id: string): Promise<EntityRecord | null> {
  const row = await db.getFirstAsync<Row>(`SELECT * FROM ${ENTITY_TABLES[kind]} WHERE id = ?`, [id]);
  return row ? recordOfRow(kind, row) : null;
}

/** Refreshes a live note's message count, latest message and `updatedAt` from its block rows. */
export async function recomputeChat(db: DatabaseHandle, chatId: string): Promise<void> {
  await recomputeChats(db, [chatId]);
}

/** `recomputeChat` for several notes in one statement. */
export async function recomputeChats(db: DatabaseHandle, chatIds: readonly string[]): Promise<void> {
  if (chatIds.length === 0) return;
  await db.runAsync(
    `UPDATE chats SET
       messageCount = (SELECT COUNT(*) FROM block_index b WHERE b.chatId = chats.id AND b.deletedAt IS NULL),
       lastMessageText = (SELECT b.text FROM block_index b WHERE b.chatId = chats.id AND b.deletedAt IS NULL ORDER BY b.timestamp DESC, b.id DESC LIMIT 1),
       lastMessageTimestamp = (SELECT b.timestamp FROM block_index b WHERE b.chatId = chats.id AND b.deletedAt IS NULL ORDER BY b.timestamp DESC, b.id DESC LIMIT 1),
       updatedAt = MAX(COALESCE(updatedAt, 0), COALESCE((SELECT MAX(b.timestamp) FROM block_index b WHERE b.chatId = chats.id AND b.deletedAt IS NULL), 0))
     WHERE id IN (SELECT value FROM json_each(?)) AND deletedAt IS NULL`,
    [JSON.stringify(chatIds)],
  );
}

/** One server entity to write: `lastServerSnapshot` becomes `snapshotToKeep` when given, else `entity`. */
export interface ServerWrite {
  id: string;
  entity: Row;
  rev: number;
  snapshotToKeep?: Row;
}

// Each kind's upsert binds its rows as plain parameters, many rows to a
// statement, so a whole page is one statement. (Rows packed into one JSON
// parameter would be parsed again for every column they are read from.)
interface Upsert {
  columns: string[];
  /** Columns an existing row keeps; `id` is never updated. */
  kept: string[];
  /** Columns a new row gets as constants. */
  constants: Record<string, string>;
  values: (write: ServerWrite, snapshot: string) => unknown[];
}

const UPSERTS: Record<SyncKind, Upsert> = {
  workspace: {
    columns: ["id", "name", "createdAt", "updatedAt", "deletedAt", "ownerId", "kind", "serverRev", "lastServerSnapshot", "userId"],
    kept: ["userId"],
    constants: { dirtyFields: "''" },
    values: ({ id, entity, rev }, snapshot) => {
      const r = workspaceRecord({ ...entity, id });
      return [id, r.name, r.createdAt, r.updatedAt, r.deletedAt, r.ownerId, r.kind, rev, snapshot, r.ownerId];
    },
  },
  chat: {
    columns: [
      "id", "workspaceId", "parentId", "sortOrder", "title", "description", "replyMode", "summary", "summaryUpdatedAt",
      "summaryEditedByUser", "lastMessageText", "lastMessageTimestamp", "messageCount", "createdAt", "updatedAt", "deletedAt",
      "serverRev", "lastServerSnapshot",
    ],
    kept: [],
    constants: { dirtyFields: "''" },
    values: ({ id, entity, rev }, snapshot) => {
      const r = chatRecord({ ...entity, id });
      return [
        id, r.workspaceId, r.parentId, r.sortOrder, r.title, r.description, r.replyMode, r.summary, r.summaryUpdatedAt,
        r.summaryEditedByUser ? 1 : 0, r.lastMessageText, r.lastMessageTimestamp, r.messageCount, r.createdAt, r.updatedAt,
        r.deletedAt, rev, snapshot,
      ];
    },
  },
  audio: {
    columns: [
      "id", "duration", "transcriptStatus", "createdAt", "blobSha256", "contentType", "sizeBytes", "workspaceId", "serverUpdatedAt",
      "serverRev", "lastServerSnapshot",
    ],
    kept: [],
    constants: { uri: "''", transcript: "NULL", dirtyFields: "''" },
    values: ({ id, entity, rev }, snapshot) => {
      const durationMs = numOrNull(entity.durationMs);
      return [
        id, durationMs === null ? 0 : durationMs / 1000, textOr(entity.transcriptStatus, "none"), num(entity.createdAt),
        textOrNull(entity.blobSha256), textOrNull(entity.contentType), numOrNull(entity.sizeBytes),
        typeof entity.workspaceId === "string" ? entity.workspaceId : "", numOrNull(entity.updatedAt), rev, snapshot,
      ];
    },
  },
};

// Well below SQLite's smallest default limit on bound parameters (32,766).
const MAX_BOUND_PARAMS = 30_000;

function upsertSql(kind: SyncKind, rowCount: number): string {
  const { columns, kept, constants } = UPSERTS[kind];
  const row = `(${[...columns.map(() => "?"), ...Object.values(constants)].join(", ")})`;
  const updates = columns.filter((column) => column !== "id" && !kept.includes(column)).map((column) => `${column} = excluded.${column}`);
  return `INSERT INTO ${ENTITY_TABLES[kind]} (${[...columns, ...Object.keys(constants)].join(", ")})
     VALUES ${Array.from({ length: rowCount }, () => row).join(", ")}
     ON CONFLICT(id) DO UPDATE SET ${updates.join(", ")}`;
}

/**
 * Writes server entities of one kind into its table, each at its revision,
 * as `upsertByRev` does one by one; the ids must differ. Notes get their
 * counters recomputed after.
 */
export async function upsertManyByRev(db: DatabaseHandle, kind: SyncKind, writes: readonly ServerWrite[]): Promise<void> {
  let upserts = writes;
  if (kind === "audio") {
    // A deleted clip's row is removed rather than written.
    const deleted = writes.filter((write) => numOrNull(write.entity.deletedAt) !== null).map((write) => write.id);
    if (deleted.length > 0) {
      await db.runAsync("DELETE FROM audio_records WHERE id IN (SELECT value FROM json_each(?))", [JSON.stringify(deleted)]);
    }
    upserts = writes.filter((write) => numOrNull(write.entity.deletedAt) === null);
  }
  if (upserts.length === 0) return;
  const rows = upserts.map((write) => UPSERTS[kind].values(write, JSON.stringify(write.snapshotToKeep ?? write.entity)));
  const perStatement = Math.floor(MAX_BOUND_PARAMS / UPSERTS[kind].columns.length);
  for (let start = 0; start < rows.length; start += perStatement) {
    const chunk = rows.slice(start, start + perStatement);
    await db.runAsync(upsertSql(kind, chunk.length), chunk.flat() as SqlParam[]);
  }
  if (kind === "chat") await recomputeChats(db, upserts.map((write) => write.id));
}

/**
 * Writes a server entity into its table at revision `rev`; the row's
 * `lastServerSnapshot` becomes `snapshotToKeep` (else `entity`). Local-only
 * columns (a workspace's role and lost-access mark, a clip's file and
 * transcript) stay. A deleted clip's row is removed. Compares no revisions.
 */
export async function upsertByRev(
  db: DatabaseHandle,
  kind: SyncKind,
  id: string,
  entity: Row,
  rev: number,
  snapshotToKeep?: Row,
): Promise<void> {
  await upsertManyByRev(db, kind, [{ id, entity, rev, snapshotToKeep }]);
}

/** Records only the server's revision and version of a row that keeps its newer local fields. */
export async function noteServerVersion(db: DatabaseHandle, kind: SyncKind, id: string, entity: Row, rev: number): Promise<void> {
  await db.runAsync(`UPDATE ${ENTITY_TABLES[kind]} SET serverRev = ?, lastServerSnapshot = ? WHERE id = ?`, [rev, JSON.stringify(entity), id]);
}

const jsonOrNull = (value: unknown): string | null => (value === undefined ? null : JSON.stringify(value));

/** Stores one open local conflict for the conflict centre. */
export async function persistConflict(
  db: DatabaseHandle,
  workspaceId: string | undefined,
  kind: SyncKind,
  entityId: string,
  field: string,
  base: unknown,
  mine: unknown,
  theirs: unknown,
  resolution: string,
): Promise<void> {
  await db.runAsync(
    `INSERT INTO local_conflicts_v2 (id, workspaceId, entityType, entityId, field, baseValue, mineValue, theirsValue, resolution, status, createdAt)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'open', ?)`,
    [randomUuid(), workspaceId ?? "", kind, entityId, field, jsonOrNull(base), jsonOrNull(mine), jsonOrNull(theirs), resolution, Date.now()],
  );
}
