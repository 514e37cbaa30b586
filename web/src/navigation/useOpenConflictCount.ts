import { useEffect, useState } from "react";
import { getDatabase } from "../store/database";
import { onSyncComplete } from "../sync/syncSignals";

const POLL_MS = 8_000;

/** Open sync conflicts on the device. Rejects with the storage error. */
export async function countOpenConflicts(): Promise<number> {
  const db = await getDatabase();
  const row = await db.getFirstAsync<{ count: number }>("SELECT COUNT(*) AS count FROM local_conflicts_v2 WHERE status = 'open'");
  return Number(row?.count ?? 0);
}

/** The open conflict count, counted at mount, every 8 s and after each sync run; a failed count keeps the last. */
export function useOpenConflictCount(): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    let isActive = true;
    const recount = () => {
      countOpenConflicts().then(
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
  }, []);
  return count;
}

/** The badge text: the count, "99+" above 99. */
export const conflictBadge = (count: number) => (count > 99 ? "99+" : String(count));
