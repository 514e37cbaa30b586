import { rowsToDoc } from "../content/rowsToDoc";
import type { MessageRecord } from "../content/messageRecord";
import { getMessages } from "../../store/localStore";
import { hasStoredDoc, saveLiveDocSnapshot } from "./noteDocTables";

const PAGE_SIZE = 500;

/**
 * Gives a note that has no stored document one built from its live message
 * rows, and saves it. Answers "skipped" when the note has a stored document,
 * "empty" (saving nothing) when it has no rows, else "created".
 */
export async function createDocFromRows(chatId: string): Promise<"skipped" | "empty" | "created"> {
  if (await hasStoredDoc(chatId)) return "skipped";
  // Each page holds the newest remaining rows, oldest first.
  const pages: MessageRecord[][] = [];
  for (let offset = 0; ; offset += PAGE_SIZE) {
    const page = (await getMessages(chatId, PAGE_SIZE, offset)) as MessageRecord[];
    pages.unshift(page);
    if (page.length < PAGE_SIZE) break;
  }
  const rows = pages.flat();
  if (rows.length === 0) return "empty";
  const doc = rowsToDoc(rows);
  await saveLiveDocSnapshot(chatId, doc);
  doc.destroy();
  return "created";
}
