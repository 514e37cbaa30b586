// The AI runs of a note: one row per attempt to answer a user message (its
// trigger), which the status ring of the message reads.

import { randomUuid } from "../lib/randomUuid";
import { getDatabase } from "../store/database";

export type AiRunStatus = "unread" | "judging" | "waiting_network" | "generating" | "read" | "no_reply" | "failed";

const FINAL_STATUSES = new Set<string>(["read", "no_reply", "failed"]);

/**
 * Records a status of the trigger's open run (the latest unfinished one),
 * opening a run when there is none; a final status finishes the run.
 * Rejects with the storage error.
 */
export async function recordAiRunStatus(chatId: string, triggerBlockId: string, status: AiRunStatus, error: string | null = null): Promise<void> {
  if (!chatId || !triggerBlockId) throw new RangeError("recordAiRunStatus needs a note id and a trigger id");
  const db = await getDatabase();
  const now = Date.now();
  const isFinal = FINAL_STATUSES.has(status);
  await db.withTransactionAsync(async (tx) => {
    const open = await tx.getFirstAsync<{ id: string }>(
      `SELECT id FROM ai_runs WHERE chatId = ? AND triggerBlockId = ? AND finishedAt IS NULL
        ORDER BY startedAt DESC LIMIT 1`,
      [chatId, triggerBlockId],
    );
    if (open) {
      await tx.runAsync(
        isFinal ? "UPDATE ai_runs SET status = ?, finishedAt = ?, error = ? WHERE id = ?" : "UPDATE ai_runs SET status = ?, error = NULL WHERE id = ?",
        isFinal ? [status, now, error, open.id] : [status, open.id],
      );
    } else {
      await tx.runAsync(
        "INSERT INTO ai_runs (id, chatId, triggerBlockId, status, startedAt, finishedAt, error) VALUES (?, ?, ?, ?, ?, ?, ?)",
        [randomUuid(), chatId, triggerBlockId, status, now, isFinal ? now : null, isFinal ? error : null],
      );
    }
  });
}

/** The status of each trigger's latest run in the note. Rejects with the storage error. */
export async function latestAiRunStatuses(chatId: string): Promise<Map<string, AiRunStatus>> {
  const db = await getDatabase();
  const rows = await db.getAllAsync<{ triggerBlockId: string; status: AiRunStatus }>(
    `SELECT r.triggerBlockId, r.status FROM ai_runs r
       JOIN (SELECT triggerBlockId, MAX(startedAt) AS latest FROM ai_runs WHERE chatId = ? GROUP BY triggerBlockId) l
         ON l.triggerBlockId = r.triggerBlockId AND l.latest = r.startedAt
      WHERE r.chatId = ?
      ORDER BY r.rowid`,
    [chatId, chatId],
  );
  return new Map(rows.map((row) => [row.triggerBlockId, row.status]));
}
