import * as Y from "yjs";
import { randomUuid } from "../../lib/randomUuid";
import { getDatabase, type DatabaseHandle } from "../../store/database";
import { snapshotTaken } from "./storedState";
import { hexBytes } from "./storedBytes";

// The device's copy of each note document: a snapshot in `crdt_docs` plus a
// journal of the local updates made since, in `crdt_updates`.

export interface StoredDoc {
  snapshot: Uint8Array;
  stateVector: Uint8Array;
  /** The highest server sequence pulled. */
  lastSeq: number;
  /** When the snapshot was saved, milliseconds. */
  updatedAt: number;
}

export interface JournalRow {
  id: string;
  payload: Uint8Array;
  createdAt: number;
  /** Null until the server acknowledged the update. */
  seq: number | null;
  /** SQLite's row number: the order rows were written in. */
  rowid: number;
}

export async function readStoredDoc(chatId: string, db?: DatabaseHandle): Promise<StoredDoc | null> {
  const handle = db ?? (await getDatabase());
  const row = await handle.getFirstAsync<Record<string, unknown>>(
    "SELECT hex(snapshot) AS snapshot, hex(stateVector) AS stateVector, lastSeq, updatedAt FROM crdt_docs WHERE chatId = ?",
    [chatId],
  );
  if (!row) return null;
  return {
    snapshot: hexBytes(row.snapshot),
    stateVector: hexBytes(row.stateVector),
    lastSeq: Number(row.lastSeq) || 0,
    updatedAt: Number(row.updatedAt) || 0,
  };
}

const UPSERT_SNAPSHOT = `INSERT INTO crdt_docs (chatId, snapshot, stateVector, lastSeq, updatedAt) VALUES (?, ?, ?, 0, ?)
  ON CONFLICT(chatId) DO UPDATE SET snapshot = excluded.snapshot, stateVector = excluded.stateVector, updatedAt = excluded.updatedAt`;

/**
 * Stores a note's snapshot (the full-state update of its document) and
 * state vector, stamped now; the pulled sequence stays as it was. Rejects
 * with the storage error.
 */
export async function saveDocSnapshot(chatId: string, snapshot: Uint8Array, stateVector: Uint8Array, db?: DatabaseHandle): Promise<void> {
  const handle = db ?? (await getDatabase());
  await handle.runAsync(UPSERT_SNAPSHOT, [chatId, snapshot, stateVector, Date.now()]);
}

/**
 * Saves the live document's full state as the note's snapshot. Inside a
 * transaction (`db` given) the caller's commit stores it, so only a save of
 * its own marks the document's updates as stored.
 */
export async function saveLiveDocSnapshot(chatId: string, doc: Y.Doc, db?: DatabaseHandle): Promise<void> {
  const stored = snapshotTaken(doc);
  await saveDocSnapshot(chatId, Y.encodeStateAsUpdate(doc), Y.encodeStateVector(doc), db);
  if (!db) stored();
}

const UPSERT_PULLED = `INSERT INTO crdt_docs (chatId, snapshot, stateVector, lastSeq, updatedAt) VALUES (?, ?, ?, ?, ?)
  ON CONFLICT(chatId) DO UPDATE SET snapshot = excluded.snapshot, stateVector = excluded.stateVector, lastSeq = excluded.lastSeq,
    updatedAt = excluded.updatedAt`;

/**
 * Saves a pulled document and the sequence pulled, in one statement. The
 * snapshot is `received` when given (update bytes that decode to the live
 * document as it stands: the caller passes `db` so that no await comes in
 * between), else the live document's full state. Rejects with the storage
 * error.
 */
export async function savePulledDoc(chatId: string, doc: Y.Doc, lastSeq: number, received: Uint8Array | null, db: DatabaseHandle): Promise<void> {
  const stored = snapshotTaken(doc);
  await db.runAsync(UPSERT_PULLED, [chatId, received ?? Y.encodeStateAsUpdate(doc), Y.encodeStateVector(doc), lastSeq, Date.now()]);
  stored();
}

/** Appends one local update, made at `createdAt`, to the note's journal, not yet acknowledged. */
export async function appendJournalRow(chatId: string, payload: Uint8Array, origin: string, createdAt: number): Promise<void> {
  const db = await getDatabase();
  await db.runAsync("INSERT INTO crdt_updates (id, chatId, seq, payload, createdAt, origin) VALUES (?, ?, NULL, ?, ?, ?)", [
    randomUuid(),
    chatId,
    payload,
    createdAt,
    origin,
  ]);
}

/**
 * One page of the journal rows a load applies: every unacknowledged row,
 * and acknowledged rows written at or after `since` (the snapshot's time),
 * which the snapshot may not hold yet. Oldest first, after `cursor`.
 */
export async function readJournalPage(
  chatId: string,
  since: number,
  cursor: { createdAt: number; rowid: number } | null,
  limit: number,
): Promise<JournalRow[]> {
  const db = await getDatabase();
  const page = cursor ? "AND (createdAt > ? OR (createdAt = ? AND rowid > ?))" : "";
  const rows = await db.getAllAsync<Record<string, unknown>>(
    `SELECT rowid AS rowid, id, hex(payload) AS payload, createdAt, seq FROM crdt_updates
      WHERE chatId = ? AND (seq IS NULL OR createdAt >= ?) ${page}
      ORDER BY createdAt, rowid LIMIT ?`,
    cursor ? [chatId, since, cursor.createdAt, cursor.createdAt, cursor.rowid, limit] : [chatId, since, limit],
  );
  return rows.map((row) => ({
    id: String(row.id),
    payload: hexBytes(row.payload),
    createdAt: Number(row.createdAt) || 0,
    seq: row.seq === null || row.seq === undefined ? null : Number(row.seq),
    rowid: Number(row.rowid),
  }));
}

/**
 * Folds a loaded journal into the snapshot, in one transaction: saves the
 * document's full state, and replaces the given unacknowledged rows by one
 * row holding their merged update, so that they are still sent to the
 * server but no longer weigh on every load. Rows acknowledged meanwhile are
 * left alone.
 */
export async function compactJournal(chatId: string, doc: Y.Doc, pending: JournalRow[]): Promise<void> {
  const db = await getDatabase();
  const merged = pending.length > 0 ? Y.mergeUpdates(pending.map((row) => row.payload)) : null;
  await db.withTransactionAsync(async (tx) => {
    await saveLiveDocSnapshot(chatId, doc, tx);
    if (!merged) return;
    await tx.runAsync("DELETE FROM crdt_updates WHERE chatId = ? AND seq IS NULL AND id IN (SELECT value FROM json_each(?))", [
      chatId,
      JSON.stringify(pending.map((row) => row.id)),
    ]);
    await tx.runAsync("INSERT INTO crdt_updates (id, chatId, seq, payload, createdAt, origin) VALUES (?, ?, NULL, ?, ?, ?)", [
      randomUuid(),
      chatId,
      merged,
      Date.now(),
      "local",
    ]);
  });
}

/** Notes whose stored document changed at or after `since` (ms): a newer snapshot or journal row. */
export async function listDocsChangedSince(since: number): Promise<string[]> {
  const db = await getDatabase();
  const rows = await db.getAllAsync<{ chatId: unknown }>(
    "SELECT chatId FROM crdt_docs WHERE updatedAt >= ? UNION SELECT chatId FROM crdt_updates WHERE createdAt >= ?",
    [since, since],
  );
  return rows.map((row) => String(row.chatId));
}
