// The server half of message search, over the index the projection feeds.

import { apiFetch } from "../../sync/api/apiFetch";
import type { SearchHit } from "./searchHit";

const asText = (value: unknown) => (typeof value === "string" ? value : null);

/** The hits of a server answer; a missing list counts as none, and a hit without its block or note is left out. */
export function readCloudHits(answer: unknown): SearchHit[] {
  const list = (answer as { hits?: unknown } | null | undefined)?.hits;
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry: Record<string, unknown> | null) => {
    const blockId = asText(entry?.blockId);
    const chatId = asText(entry?.chatId);
    if (!blockId || !chatId) return [];
    const updatedAt = Number(entry?.updatedAt);
    return [{ blockId, chatId, text: asText(entry?.snippet) ?? "", updatedAt: Number.isFinite(updatedAt) ? updatedAt : 0, source: "cloud" as const }];
  });
}

/** The server's hits for `query` (trimmed; [] when empty, nothing sent). Rejects as `apiFetch` does. */
export async function searchCloudBlocks(query: string, limit = 20): Promise<SearchHit[]> {
  const wanted = query.trim();
  if (!wanted) return [];
  const answer = await apiFetch(`/v3/search?q=${encodeURIComponent(wanted)}&limit=${limit}`, { withDevice: true });
  return readCloudHits(answer);
}
