// Recording local changes of synced entities in the outbox table, which the
// push reads. At most one waiting row per entity: later changes fold into it.

import { randomUuid } from "../lib/randomUuid";
import { getDatabase, type DatabaseHandle } from "./database";
import { normalizeEntityType, readServerRev } from "./entityKinds";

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
