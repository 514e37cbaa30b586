// How many sync conflicts are still open, for the badges: the sidebar's and
// the "我" page's count all of them, a note page those of its own note.
// Counted at mount, every 8 s and after each sync run.

import { useEffect, useState } from "react";
import { getDatabase, type SqlParam } from "../store/database";
import { onSyncComplete } from "./syncSignals";

const POLL_MS = 8_000;

/** A `COUNT(*) AS count` statement over `local_conflicts_v2` and its parameters. */
export interface ConflictCountQuery {
  sql: string;
  params: readonly SqlParam[];
}

/** Every open conflict on the device. */
export const openConflictsQuery: ConflictCountQuery = {
  sql: "SELECT COUNT(*) AS count FROM local_conflicts_v2 WHERE status = 'open'",
  params: [],
};

/** Open conflicts of the note itself or of one of its messages. */
export const noteConflictsQuery = (chatId: string): ConflictCountQuery => ({
  sql: `SELECT COUNT(*) AS count FROM local_conflicts_v2
         WHERE status = 'open'
           AND (entityId = ? OR entityId IN (SELECT id FROM block_index WHERE chatId = ?))`,
  params: [chatId, chatId],
});

/** Runs one count. Rejects with the storage error. */
export async function countConflicts(query: ConflictCountQuery): Promise<number> {
  const db = await getDatabase();
  const row = await db.getFirstAsync<{ count: number }>(query.sql, [...query.params]);
  return Number(row?.count ?? 0);
}

/**
 * The count of `query`, or 0 without one (and before the first count); a
 * failed count keeps the last. A new query starts again from 0. The query
 * is compared by its text and parameters, so a caller's fresh object of the
 * same query restarts nothing.
 */
export function useConflictCount(query: ConflictCountQuery | null): number {
  const [counted, setCounted] = useState<{ key: string; count: number } | null>(null);
  const key = query ? JSON.stringify([query.sql, query.params]) : null;
  useEffect(() => {
    if (key === null) return;
    const [sql, params] = JSON.parse(key) as [string, SqlParam[]];
    const current: ConflictCountQuery = { sql, params };
    let isActive = true;
    const recount = () => {
      countConflicts(current).then(
        (count) => {
          // The count as shown keeps the state, so a poll redraws nothing.
          if (isActive) setCounted((last) => ((last !== null && last.key === key ? last.count : 0) === count ? last : { key, count }));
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
  }, [key]);
  return counted !== null && counted.key === key ? counted.count : 0;
}

/** All open conflicts while `enabled`, else 0. */
export const useOpenConflictCount = (enabled = true) => useConflictCount(enabled ? openConflictsQuery : null);

/** The note's open conflicts; 0 without a note. */
export const useNoteConflictCount = (chatId: string | null) => useConflictCount(chatId ? noteConflictsQuery(chatId) : null);

/** The badge text: the count, "99+" above 99. */
export const conflictBadge = (count: number) => (count > 99 ? "99+" : String(count));
