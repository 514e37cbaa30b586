// The entity kinds of the synced tables and their local tables, for the
// store's writes and the sync engine alike.

import type { DatabaseHandle } from "./databaseHandle";

export type SyncKind = "workspace" | "chat" | "audio";

/** An entity type as writes name it: a kind, or `audio_record`, which names the same kind as `audio`. */
export type EntityKind = SyncKind | "audio_record";

export const ENTITY_TABLES: Readonly<Record<SyncKind, string>> = {
  workspace: "workspaces",
  chat: "chats",
  audio: "audio_records",
};

/** The kind an `entityType` names (`audio_record` is read as `audio`), or null for none. */
export function normalizeEntityType(entityType: string): SyncKind | null {
  if (entityType === "audio_record") return "audio";
  return entityType === "workspace" || entityType === "chat" || entityType === "audio" ? entityType : null;
}

/** The table of the kind an `entityType` names, or null for a type that is no kind. */
export function entityTable(entityType: string): string | null {
  const kind = normalizeEntityType(entityType);
  return kind ? ENTITY_TABLES[kind] : null;
}

/**
 * The `serverRev` of the entity's row through `db`: 0 for a type that is no
 * kind, a missing row, or a value that is not a finite number above 0.
 * Rejects with the storage error.
 */
export async function readServerRev(db: DatabaseHandle, entityType: string, id: string): Promise<number> {
  const table = entityTable(entityType);
  if (!table) return 0;
  const row = await db.getFirstAsync<{ serverRev: unknown }>(`SELECT serverRev FROM ${table} WHERE id = ?`, [id]);
  const rev = Number(row?.serverRev);
  return row && row.serverRev !== null && Number.isFinite(rev) && rev > 0 ? rev : 0;
}
