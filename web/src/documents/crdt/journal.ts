import type * as Y from "yjs";
import { ORIGIN_MIGRATE, ORIGIN_REMOTE } from "../schema/transactionOrigins";
import { appendJournalRow } from "./noteDocTables";
import { countLocalUpdate, markJournalFailed } from "./storedState";

export interface Journal {
  /** Stops recording. */
  detach(): void;
  /** Resolves once every update recorded so far has reached storage (or failed and been logged). */
  settled(): Promise<void>;
  /** The journal write of the latest update: resolves once its row is stored, rejects with the storage error. */
  latestWrite(): Promise<void>;
}

/**
 * Records every local update of an open document in the note's journal,
 * with its origin (text origins as they are, any other as "local"). Remote
 * and migration changes are not recorded. The document does not wait for
 * the write; a failed write is logged, and the update stays in memory, marked
 * unstored, until the next snapshot save. Main thread only.
 */
export function attachJournal(chatId: string, doc: Y.Doc): Journal {
  let last: Promise<void> = Promise.resolve();
  let latest: Promise<void> = Promise.resolve();
  const onUpdate = (update: Uint8Array, origin: unknown) => {
    if (origin === ORIGIN_REMOTE || origin === ORIGIN_MIGRATE) return;
    const number = countLocalUpdate(doc);
    const write = appendJournalRow(chatId, update, typeof origin === "string" ? origin : "local", Date.now());
    write.catch((error: unknown) => {
      markJournalFailed(doc, number);
      console.error("[crdt] 记录本地 update 失败:", error);
    });
    latest = write;
    const logged = write.catch(() => undefined);
    last = last.then(() => logged);
  };
  doc.on("update", onUpdate);
  return {
    detach: () => doc.off("update", onUpdate),
    settled: () => last,
    latestWrite: () => latest,
  };
}
