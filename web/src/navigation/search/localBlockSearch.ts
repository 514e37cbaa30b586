// The local half of message search: a substring match over the live rows of
// `block_index`. LIKE rather than a full-text index: it finds Chinese runs
// of any length (a word tokenizer keeps a CJK run as one token, a trigram
// one misses 1–2-character words), and 100,000 blocks scan in milliseconds.

import { getDatabase } from "../../store/database";
import type { SqlParam } from "../../store/databaseHandle";
import type { SearchHit } from "./searchHit";

/** `text` with a backslash before every backslash, "%" and "_", for LIKE … ESCAPE '\'. */
export function escapeLikePattern(text: string): string {
  return text.replace(/[\\%_]/g, (character) => `\\${character}`);
}

// A soft-deleted note or workspace leaves its blocks live in the index; they
// are left out, so no hit opens an empty page. The few deleted notes are
// listed once per statement: joining every matching block to its note and
// workspace instead costs a third more on a common word.
const SELECT_HITS = `SELECT b.id, b.chatId, b.workspaceId, b.text, b.timestamp, b.updatedAt
  FROM block_index b
  WHERE b.deletedAt IS NULL AND b.text LIKE ? ESCAPE '\\'
    AND b.chatId NOT IN (SELECT c.id FROM chats c LEFT JOIN workspaces w ON w.id = c.workspaceId
                         WHERE c.deletedAt IS NOT NULL OR w.deletedAt IS NOT NULL)`;
const NEWEST_FIRST = "ORDER BY COALESCE(b.updatedAt, b.timestamp) DESC, b.id LIMIT ?";

export interface LocalSearchStatement {
  sql: string;
  params: SqlParam[];
}

/** The statement `searchLocalBlocks` runs for a trimmed, non-empty query (benchmarks run it directly too). */
export function localSearchStatement(query: string, limit: number, workspaceId?: string): LocalSearchStatement {
  const pattern = `%${escapeLikePattern(query)}%`;
  return workspaceId === undefined
    ? { sql: `${SELECT_HITS} ${NEWEST_FIRST}`, params: [pattern, limit] }
    : { sql: `${SELECT_HITS} AND b.workspaceId = ? ${NEWEST_FIRST}`, params: [pattern, workspaceId, limit] };
}

interface HitRow {
  id: string;
  chatId: string;
  workspaceId: string | null;
  text: string;
  timestamp: unknown;
  updatedAt: unknown;
}

function timeOf(row: HitRow): number {
  for (const value of [row.updatedAt, row.timestamp]) {
    if (value === null || value === undefined || value === "") continue;
    const ms = Number(value);
    if (Number.isFinite(ms)) return ms;
  }
  return 0;
}

/**
 * Live blocks whose text contains `query` (trimmed; ASCII letters in any
 * case), newest first, at most `limit`, only `workspaceId`'s when given.
 * An empty query answers [] without touching the store. Rejects with the
 * store's error.
 */
export async function searchLocalBlocks(query: string, limit = 20, workspaceId?: string): Promise<SearchHit[]> {
  const wanted = query.trim();
  if (!wanted) return [];
  const { sql, params } = localSearchStatement(wanted, limit, workspaceId);
  const rows = await (await getDatabase()).getAllAsync<HitRow>(sql, params);
  return rows.map((row) => ({
    blockId: row.id,
    chatId: row.chatId,
    ...(row.workspaceId ? { workspaceId: row.workspaceId } : {}),
    text: row.text,
    updatedAt: timeOf(row),
    source: "local",
  }));
}
