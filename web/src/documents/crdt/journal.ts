import type * as Y from "yjs";
import { ORIGIN_MIGRATE, ORIGIN_REMOTE } from "../schema/transactionOrigins";
import { appendJournalRow } from "./noteDocTables";

export interface Journal {
  /** Stops recording. */
  detach(): void;
  /** Resolves once every update recorded so far has reached storage (or failed and been logged). */
  settled(): Promise<void>;
}

/**
 * Records every local update of an open document in the note's journal,
 * with its origin (text origins as they are, any other as "local"). Remote
 * and migration changes are not recorded. The document does not wait for
 * the write; a failed write is logged and the update stays in memory until
 * the next snapshot save. Main thread only.
 */
export function attachJournal(chatId: string, doc: Y.Doc): Journal {
  let last: Promise<void> = Promise.resolve();
  const onUpdate = (update: Uint8Array, origin: unknown) => {
    if (origin === ORIGIN_REMOTE || origin === ORIGIN_MIGRATE) return;
    const write = appendJournalRow(chatId, update, typeof origin === "string" ? origin : "local", Date.now()).catch((error) =>
      console.error("[crdt] 记录本地 update 失败:", error),
    );
    last = last.then(() => write);
  };
  doc.on("update", onUpdate);
  return {
    detach: () => doc.off("update", onUpdate),
    settled: () => last,
  };
}
