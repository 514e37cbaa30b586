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

// Answers how many rows it changed, and their notes.
async function repointSegments(tx: DatabaseHandle, renamed: Map<string, string>): Promise<{ updated: number; notes: Set<string> }> {
  const rows = await tx.getAllAsync<{ id: string; chatId: string; segments: string }>(
    `SELECT id, chatId, segments FROM block_index WHERE instr(segments, '"type":"audio"') > 0`,
  );
  let updated = 0;
  const notes = new Set<string>();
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
    notes.add(row.chatId);
  }
  return { updated, notes };
}

const REWRITE_KEY = "migrated.audio_uuid_ids.documents";

/** Clip ids moved (old → new) that the listed notes' documents may still hold. */
interface PendingRewrite {
  renamed: Record<string, string>;
  chatIds: string[];
}

/** Writes the moved clip ids into one note's document; rejects when it cannot be stored. */
export type ClipIdRewrite = (chatId: string, renamed: ReadonlyMap<string, string>) => Promise<void>;

// The note documents build on the store; the start-up wiring fills this place.
let rewriteInDocument: ClipIdRewrite | null = null;

/** Sets how a note's document takes the moved clip ids. Start-up wiring only. */
export function registerClipIdRewrite(rewrite: ClipIdRewrite | null): void {
  rewriteInDocument = rewrite;
}

function readPendingRewrite(value: string | undefined): PendingRewrite | null {
  try {
    const parsed = JSON.parse(value ?? "") as Partial<PendingRewrite>;
    if (parsed && typeof parsed.renamed === "object" && Array.isArray(parsed.chatIds)) return parsed as PendingRewrite;
  } catch {
    // unreadable: nothing to do
  }
  return null;
}

/**
 * Brings the documents of the notes whose clips were moved up to the new
 * ids, note by note; a note that fails stays listed for the next start.
 * Answers how many notes are still to do. Does nothing until the documents'
 * rewrite is registered. Rejects only with a storage error of its list.
 */
export async function rewriteMovedClipIds(): Promise<number> {
  const db = await getDatabase();
  const row = await db.getFirstAsync<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [REWRITE_KEY]);
  const pending = readPendingRewrite(row?.value);
  if (!row) return 0;
  if (!pending) {
    await db.runAsync("DELETE FROM sync_state WHERE key = ?", [REWRITE_KEY]);
    return 0;
  }
  if (!rewriteInDocument) return pending.chatIds.length;
  const renamed = new Map(Object.entries(pending.renamed));
  const left: string[] = [];
  for (const chatId of pending.chatIds) {
    try {
      await rewriteInDocument(chatId, renamed);
    } catch (error) {
      console.error("[media] 文档中的录音 id 改写失败，下次启动再试:", chatId, error);
      left.push(chatId);
    }
  }
  if (left.length === 0) await db.runAsync("DELETE FROM sync_state WHERE key = ?", [REWRITE_KEY]);
  else await db.runAsync("UPDATE sync_state SET value = ? WHERE key = ?", [JSON.stringify({ ...pending, chatIds: left }), REWRITE_KEY]);
  return left.length;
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
      const repointed = await repointSegments(tx, renamed);
      updated = repointed.updated;
      // The notes' documents still name the old ids: the rewrite after the
      // commit finds what to do here, and again at each start until done.
      await tx.runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)", [
        REWRITE_KEY,
        JSON.stringify({ renamed: Object.fromEntries(renamed), chatIds: [...repointed.notes] } satisfies PendingRewrite),
      ]);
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
