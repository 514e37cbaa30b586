import type * as Y from "yjs";
import { repairBlockIds } from "./repairBlockIds";

/**
 * Repairs the document's block identities (see `repairBlockIds`) and warns
 * about re-keyed duplicates. Answers whether anything changed: the caller
 * then saves the note's snapshot. Writes nothing itself.
 */
export function healBlockIds(chatId: string, doc: Y.Doc): boolean {
  const { changed, rekeyed } = repairBlockIds(doc);
  if (rekeyed.length > 0) {
    const examples = rekeyed
      .slice(0, 3)
      .map((entry) => `${entry.type}:${entry.duplicateOf.slice(0, 8)}→${entry.id.slice(0, 8)}`)
      .join("；");
    console.warn(`[crdt] 发现 ${rekeyed.length} 个块共用 blockId，已重新分配：`, chatId, examples);
  }
  return changed;
}
