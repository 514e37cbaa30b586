// One-time move of voice clips that never reached the server from old
// non-UUID ids to UUIDs, with the audio segments that point at them.

import { randomUuid } from "../lib/randomUuid";
import { recordChange } from "./outbox";
import { schedulePush } from "./pushSchedule";
import { getDatabase } from "./database";
import type { DatabaseHandle } from "./databaseHandle";
import { segmentsFromText } from "./localRepository";

const DONE_KEY = "migrated.audio_uuid_ids";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export interface AudioIdMigrationResult {
  rekeyed: number;
  messagesUpdated: number;
}

function quoteIdentifier(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

// Copies the clip under its new id (every column, the server bookkeeping
// cleared) and drops the old row with its waiting outbox rows.
async function rekeyClip(tx: DatabaseHandle, columns: string[], oldId: string, newId: string): Promise<void> {
  const names = columns.map(quoteIdentifier).join(", ");
  const values = columns
    .map((column) => {
      if (column === "id") return "?";
      if (column === "serverRev" || column === "lastServerSnapshot") return "NULL";
      if (column === "dirtyFields") return "''";
      return quoteIdentifier(column);
    })
    .join(", ");
  await tx.runAsync(`INSERT INTO audio_records (${names}) SELECT ${values} FROM audio_records WHERE id = ?`, [newId, oldId]);
  await tx.runAsync("DELETE FROM audio_records WHERE id = ?", [oldId]);
  await tx.runAsync("DELETE FROM sync_outbox_v2 WHERE entityId = ? AND entityType IN ('audio', 'audio_record')", [oldId]);
}

async function repointSegments(tx: DatabaseHandle, renamed: Map<string, string>): Promise<number> {
  const rows = await tx.getAllAsync<{ id: string; segments: string }>(
    `SELECT id, segments FROM block_index WHERE instr(segments, '"type":"audio"') > 0`,
  );
  let updated = 0;
  for (const row of rows) {
    const segments = segmentsFromText(row.segments);
    if (!segments) continue;
    let changed = false;
    const next = segments.map((segment) => {
      const audioId = segment?.type === "audio" ? segment.audioId : undefined;
      if (typeof audioId !== "string" || !renamed.has(audioId)) return segment;
      changed = true;
      return { ...segment, audioId: renamed.get(audioId) };
    });
    if (!changed) continue;
    await tx.runAsync("UPDATE block_index SET segments = ? WHERE id = ?", [JSON.stringify(next), row.id]);
    updated++;
  }
  return updated;
}

/**
 * Gives every local-only clip whose id is not a UUID a new UUID, once per
 * database. Answers the counts, or null when it ran before. The new ids are
 * recorded for sync inside the same transaction (a recording failure is
 * logged and the move still commits). Rejects with the storage error,
 * leaving everything as it was.
 */
export async function migrateAudioIds(): Promise<AudioIdMigrationResult | null> {
  const db = await getDatabase();
  const done = await db.getFirstAsync<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [DONE_KEY]);
  if (done?.value === "1") return null;

  const clips = await db.getAllAsync<{ id: string; serverRev: unknown }>("SELECT id, serverRev FROM audio_records");
  const renamed = new Map<string, string>();
  for (const clip of clips) {
    const rev = Number(clip.serverRev);
    const reachedServer = clip.serverRev !== null && Number.isFinite(rev) && rev > 0;
    if (!reachedServer && !UUID.test(String(clip.id))) renamed.set(String(clip.id), randomUuid());
  }

  const messagesUpdated = await db.withTransactionAsync(async (tx) => {
    let updated = 0;
    if (renamed.size > 0) {
      const columns = (await tx.getAllAsync<{ name: string }>("SELECT name FROM pragma_table_info('audio_records')")).map((c) => c.name);
      for (const [oldId, newId] of renamed) await rekeyClip(tx, columns, oldId, newId);
      updated = await repointSegments(tx, renamed);
      for (const newId of renamed.values()) {
        try {
          await tx.withTransactionAsync((savepoint) => recordChange("audio_record", newId, "create", {}, savepoint));
        } catch (error) {
          console.error("[media] 迁移后登记录音同步失败:", newId, error);
        }
      }
    }
    await tx.runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, '1')", [DONE_KEY]);
    return updated;
  });

  for (const [oldId, newId] of renamed) console.info("[media] 录音 id 迁移:", oldId, "->", newId);
  if (renamed.size > 0) schedulePush();
  return { rekeyed: renamed.size, messagesUpdated };
}
