import { useEffect, useState } from "react";
import { getDatabase } from "../store/database";
import { onSyncComplete } from "../sync/syncSignals";

const POLL_MS = 8_000;

/** Open conflicts of the note itself or of one of its messages. Rejects with the storage error. */
export async function countNoteConflicts(chatId: string): Promise<number> {
  const db = await getDatabase();
  const row = await db.getFirstAsync<{ count: number }>(
    `SELECT COUNT(*) AS count FROM local_conflicts_v2
      WHERE status = 'open'
        AND (entityId = ? OR entityId IN (SELECT id FROM block_index WHERE chatId = ?))`,
    [chatId, chatId],
  );
  return Number(row?.count ?? 0);
}

/** The note's open conflict count, counted at mount, every 8 s and after each sync run; a failed count keeps the last. */
export function useNoteConflictCount(chatId: string | null): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!chatId) return;
    let isActive = true;
    const recount = () => {
      countNoteConflicts(chatId).then(
        (next) => {
          if (isActive) setCount(next);
        },
        () => undefined,
      );
    };
    recount();
    const timer = setInterval(recount, POLL_MS);
    const stop = onSyncComplete(recount);
    return () => {
      isActive = false;
      clearInterval(timer);
      stop();
    };
  }, [chatId]);
  return count;
}
