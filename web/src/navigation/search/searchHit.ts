// One found message block, from the local index, the server's or both, and
// the merge of the two answers.

export type SearchSource = "local" | "cloud" | "both";

export interface SearchHit {
  blockId: string;
  /** The note holding the block. */
  chatId: string;
  /** Local hits only; absent when the row has none. */
  workspaceId?: string;
  /** The block's plain text, or the server's snippet. */
  text: string;
  /** ms */
  updatedAt: number;
  source: SearchSource;
}

/**
 * Both answers as one list, newest first, at most `limit` hits: a block the
 * server also found keeps its local hit (and text), marked `both`.
 */
export function mergeSearchHits(local: readonly SearchHit[], cloud: readonly SearchHit[], limit: number): SearchHit[] {
  const localByBlock = new Map(local.map((hit) => [hit.blockId, hit]));
  const byBlock = new Map(localByBlock);
  for (const hit of cloud) {
    const known = localByBlock.get(hit.blockId);
    byBlock.set(hit.blockId, known ? { ...known, source: "both" } : hit);
  }
  return [...byBlock.values()].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, limit);
}
