// Recording local changes of synced entities in the outbox table, which the
// push reads. At most one waiting row per entity: later changes fold into it.

import { randomUuid } from "../lib/randomUuid";
import { getDatabase, type DatabaseHandle } from "./database";
import { ENTITY_TABLES, normalizeEntityType, readServerRev } from "./entityKinds";

export type ChangeOperation = "create" | "update" | "delete";

export interface ChangeFields {
  baseRev?: number;
  [field: string]: unknown;
}

/**
 * Records that a local write changed an entity. A create or update adds an
 * `upsert` row unless one waits already; a delete adds a `delete` row or
 * turns the waiting row into one. The base revision of a delete is
 * `fields.baseRev` when above 0, else (and for the others always) the row's
 * current `serverRev`. Does nothing for a type that is no entity kind.
 *
 * Pass the transaction's handle to record inside the write's transaction;
 * without one the page's handle is used. Rejects with the storage error.
 */
export async function recordChange(
  entityType: string,
  entityId: string,
  operation: ChangeOperation,
  fields: ChangeFields = {},
  db?: DatabaseHandle,
): Promise<void> {
  const kind = normalizeEntityType(entityType);
  if (!kind) return;
  const handle = db ?? (await getDatabase());
  const given = Number(fields.baseRev);
  const baseRev =
    operation === "delete" && Number.isFinite(given) && given > 0 ? given : await readServerRev(handle, kind, entityId);
  if (operation === "delete") {
    await handle.runAsync(
      `INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, baseRev, createdAt) VALUES (?, ?, ?, 'delete', ?, ?)
        ON CONFLICT(entityType, entityId) WHERE quarantined = 0 DO UPDATE SET operation = 'delete', baseRev = excluded.baseRev`,
      [randomUuid(), kind, entityId, baseRev, Date.now()],
    );
  } else {
    await handle.runAsync(
      `INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, baseRev, createdAt) VALUES (?, ?, ?, 'upsert', ?, ?)
        ON CONFLICT(entityType, entityId) WHERE quarantined = 0 DO NOTHING`,
      [randomUuid(), kind, entityId, baseRev, Date.now()],
    );
  }
}

/** Entities per statement of `recordUpserts`: two parameters each. */
const UPSERT_ROWS_PER_STATEMENT = 400;

/**
 * Records that a local write created or changed each of `entityIds` of one
 * type, as `recordChange` would one by one, in a statement per few hundred
 * entities: a reorder of thousands of notes stays a handful of trips over
 * the page's bridge. Does nothing for a type that is no entity kind.
 * Rejects with the storage error.
 */
export async function recordUpserts(entityType: string, entityIds: readonly string[], db: DatabaseHandle): Promise<void> {
  const kind = normalizeEntityType(entityType);
  if (!kind) return;
  const table = ENTITY_TABLES[kind];
  const now = Date.now();
  for (let start = 0; start < entityIds.length; start += UPSERT_ROWS_PER_STATEMENT) {
    const chunk = entityIds.slice(start, start + UPSERT_ROWS_PER_STATEMENT);
    // "WHERE true" keeps SQLite from reading ON CONFLICT as a join's ON.
    await db.runAsync(
      `WITH v(changeId, entityId) AS (VALUES ${chunk.map(() => "(?, ?)").join(", ")})
       INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, baseRev, createdAt)
       SELECT v.changeId, ?, v.entityId, 'upsert',
              coalesce((SELECT CASE WHEN typeof(t.serverRev) IN ('integer', 'real') AND t.serverRev > 0 THEN t.serverRev ELSE 0 END
                          FROM ${table} t WHERE t.id = v.entityId), 0),
              ?
         FROM v WHERE true
       ON CONFLICT(entityType, entityId) WHERE quarantined = 0 DO NOTHING`,
      [...chunk.flatMap((id) => [randomUuid(), id]), kind, now],
    );
  }
}
