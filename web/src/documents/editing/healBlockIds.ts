import type * as Y from "yjs";
import { saveLiveDocSnapshot } from "../crdt/noteDocTables";
import { repairBlockIds } from "./repairBlockIds";

/**
 * Repairs the document's block identities (see `repairBlockIds`), warns
 * about re-keyed duplicates and, when anything changed, saves the note's
 * snapshot. Rejects only when the save fails.
 */
export async function healBlockIds(chatId: string, doc: Y.Doc): Promise<void> {
  const { changed, rekeyed } = repairBlockIds(doc);
  if (rekeyed.length > 0) {
    const examples = rekeyed
      .slice(0, 3)
      .map((entry) => `${entry.type}:${entry.duplicateOf.slice(0, 8)}→${entry.id.slice(0, 8)}`)
      .join("；");
    console.warn(`[crdt] 发现 ${rekeyed.length} 个块共用 blockId，已重新分配：`, chatId, examples);
  }
  if (changed) await saveLiveDocSnapshot(chatId, doc);
}
