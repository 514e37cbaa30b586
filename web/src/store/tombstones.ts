// Removing soft-deleted rows for good, once they are old and their delete
// has left the outbox.

import { readStored, writeStored } from "../lib/webStorage";
import { getDatabase } from "./database";
import type { DatabaseHandle, SqlParam } from "./databaseHandle";

export const TOMBSTONE_AGE_MS = 2_592_000_000;
export const COLLECTION_INTERVAL_MS = 86_400_000;
export const COLLECTION_DELAY_MS = 30_000;

const LAST_RUN_KEY = "tarnwick:local-gc:last-run";

export interface TombstoneCounts {
  workspaces: number;
  chats: number;
  messages: number;
}

async function deleteCounting(tx: DatabaseHandle, sql: string, params: SqlParam[]): Promise<number> {
  await tx.runAsync(sql, params);
  const row = await tx.getFirstAsync<{ n: number }>("SELECT changes() AS n");
  return Number(row?.n ?? 0);
}

/**
 * Deletes one note and everything hanging on it (blocks, AI runs, document
 * snapshot and journal, conflicts). Answers whether the note's row existed.
 */
export async function purgeChatLocally(tx: DatabaseHandle, chatId: string): Promise<boolean> {
  await tx.runAsync("DELETE FROM block_index WHERE chatId = ?", [chatId]);
  await tx.runAsync("DELETE FROM ai_runs WHERE chatId = ?", [chatId]);
  await tx.runAsync("DELETE FROM crdt_docs WHERE chatId = ?", [chatId]);
  await tx.runAsync("DELETE FROM crdt_updates WHERE chatId = ?", [chatId]);
  await tx.runAsync("DELETE FROM local_conflicts_v2 WHERE entityType = 'chat' AND entityId = ?", [chatId]);
  return (await deleteCounting(tx, "DELETE FROM chats WHERE id = ?", [chatId])) > 0;
}

async function collectableRows<T>(tx: DatabaseHandle, columns: string, table: string, entityType: string, cutoff: number): Promise<T[]> {
  return tx.getAllAsync<T>(
    `SELECT ${columns} FROM ${table} t WHERE t.deletedAt IS NOT NULL AND t.deletedAt < ?
        AND NOT EXISTS (SELECT 1 FROM sync_outbox_v2 o WHERE o.entityType = ? AND o.entityId = t.id AND o.operation = 'delete')`,
    [cutoff, entityType],
  );
}

async function collectable(tx: DatabaseHandle, table: string, entityType: string, cutoff: number): Promise<string[]> {
  return (await collectableRows<{ id: string }>(tx, "id", table, entityType, cutoff)).map((row) => row.id);
}

// Notes deleted on the server while they held unsent edits stay, with their
// journal, until the user restores or discards them. Which notes those are
// lives with the note documents; the start-up wiring fills this place.
let heldNotes: () => readonly string[] = () => [];

/** Sets where the collection reads the notes it must keep. Start-up wiring only. */
export function registerHeldNotes(read: () => readonly string[]): void {
  heldNotes = read;
}

function ranRecently(now: number): boolean {
  const last = Number(readStored(LAST_RUN_KEY));
  return Number.isFinite(last) && last > 0 && now - last >= 0 && now - last < COLLECTION_INTERVAL_MS;
}

/**
 * Removes tombstones older than 30 days whose delete is no longer waiting in
 * the outbox, at most once a day. Answers the removed rows per table.
 * Rejects with the storage error, removing nothing and not marking the day.
 */
export async function collectTombstones(): Promise<TombstoneCounts> {
  const now = Date.now();
  if (ranRecently(now)) return { workspaces: 0, chats: 0, messages: 0 };
  const cutoff = now - TOMBSTONE_AGE_MS;
  const held = new Set(heldNotes());
  const db = await getDatabase();
  const counts = await db.withTransactionAsync(async (tx) => {
    const result: TombstoneCounts = { workspaces: 0, chats: 0, messages: 0 };
    const workspaces = await collectable(tx, "workspaces", "workspace", cutoff);
    const chats = (await collectable(tx, "chats", "chat", cutoff)).filter((id) => !held.has(id));
    const blocks = await collectableRows<{ id: string; chatId: string }>(tx, "id, chatId", "block_index", "message", cutoff);
    for (const workspaceId of workspaces) {
      const notes = await tx.getAllAsync<{ id: string }>("SELECT id FROM chats WHERE workspaceId = ?", [workspaceId]);
      // A workspace holding a kept note stays with it.
      if (notes.some((note) => held.has(note.id))) continue;
      for (const note of notes) if (await purgeChatLocally(tx, note.id)) result.chats++;
      await tx.runAsync("DELETE FROM block_index WHERE workspaceId = ? OR chatId IN (SELECT id FROM chats WHERE workspaceId = ?)", [
        workspaceId,
        workspaceId,
      ]);
      await tx.runAsync("DELETE FROM local_conflicts_v2 WHERE entityType = 'workspace' AND entityId = ?", [workspaceId]);
      result.workspaces += await deleteCounting(tx, "DELETE FROM workspaces WHERE id = ?", [workspaceId]);
    }
    for (const chatId of chats) if (await purgeChatLocally(tx, chatId)) result.chats++;
    for (const { id: blockId, chatId } of blocks) {
      if (held.has(chatId)) continue;
      result.messages += await deleteCounting(tx, "DELETE FROM block_index WHERE id = ?", [blockId]);
      await tx.runAsync("DELETE FROM local_conflicts_v2 WHERE entityType = 'message' AND entityId = ?", [blockId]);
    }
    return result;
  });
  writeStored(LAST_RUN_KEY, String(Date.now()));
  return counts;
}

let scheduled: ReturnType<typeof setTimeout> | null = null;

/** Runs the collection once, 30 s from now (replacing a collection still waiting); a failure is logged. */
export function scheduleTombstoneCollection(): void {
  if (scheduled !== null) clearTimeout(scheduled);
  scheduled = setTimeout(() => {
    scheduled = null;
    collectTombstones().catch((error: unknown) => console.error("[local-gc] 墓碑清理失败:", error));
  }, COLLECTION_DELAY_MS);
}
