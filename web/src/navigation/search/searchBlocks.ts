// Message search as the notes panel runs it: always the local index, and
// the server's too while signed in and online. It never fails: a side that
// fails counts as no hits.

import { getAccessToken } from "../../sync/api/tokenStore";
import { searchCloudBlocks } from "./cloudBlockSearch";
import { searchLocalBlocks } from "./localBlockSearch";
import { mergeSearchHits, type SearchHit } from "./searchHit";

export interface BlockSearchResult {
  hits: SearchHit[];
  /** The server was not asked (signed out or offline). */
  localOnly: boolean;
}

const none = (): SearchHit[] => [];

// A browser that cannot tell counts as online.
const isOnline = () => globalThis.navigator?.onLine !== false;

/** Local hits of every workspace, merged with the server's when it may be asked. */
export async function searchBlocks(query: string, limit = 20): Promise<BlockSearchResult> {
  const wanted = query.trim();
  if (!wanted) return { hits: [], localOnly: false };
  const local = searchLocalBlocks(wanted, limit).catch(none);
  const token = await getAccessToken().catch(() => null);
  if (!token || !isOnline()) return { hits: await local, localOnly: true };
  const cloud = await searchCloudBlocks(wanted, limit).catch(none);
  return { hits: mergeSearchHits(await local, cloud, limit), localOnly: false };
}
