import type * as Y from "yjs";
import { saveLiveDocSnapshot } from "./noteDocTables";

// Snapshot saves after message writes are gathered per note and run a moment
// later: the journal already holds each write, and encoding a large note's
// whole state on every message would stall the page.

export const SNAPSHOT_SAVE_DELAY_MS = 3000;

interface PendingSave {
  doc: Y.Doc;
  timer: ReturnType<typeof setTimeout>;
}

const pending = new Map<string, PendingSave>();

async function save(chatId: string): Promise<void> {
  const entry = pending.get(chatId);
  if (!entry) return;
  clearTimeout(entry.timer);
  pending.delete(chatId);
  try {
    await saveLiveDocSnapshot(chatId, entry.doc);
  } catch (error) {
    // Nothing is lost: the journal holds every update since the last save.
    console.error("[crdt] 保存文档快照失败:", chatId, error);
  }
}

/** Saves the note's snapshot shortly, once for any number of requests meanwhile. */
export function scheduleSnapshotSave(chatId: string, doc: Y.Doc): void {
  const entry = pending.get(chatId);
  if (entry && entry.doc === doc) return;
  if (entry) clearTimeout(entry.timer);
  pending.set(chatId, { doc, timer: setTimeout(() => void save(chatId), SNAPSHOT_SAVE_DELAY_MS) });
}

/** Runs the note's waiting save now; resolves when it is done (failures are logged). */
export function flushSnapshotSave(chatId: string): Promise<void> {
  return save(chatId);
}

/** Runs every waiting save now. */
export async function flushAllSnapshotSaves(): Promise<void> {
  await Promise.all([...pending.keys()].map(save));
}
