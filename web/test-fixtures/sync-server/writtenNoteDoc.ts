import * as Y from "yjs";
import { rowsToDoc } from "../../src/documents/content/rowsToDoc";
import type { MessageRecord } from "../../src/documents/content/messageRecord";
import { raiseDocSchemaVersion } from "../../src/documents/schema/docVersion";

/**
 * A note's document, base64, as the device that wrote its messages stores
 * it: built from the rows, then raised to the schema version its content
 * needs, as the first projection there raises it.
 */
export function writtenNoteDocument(rows: MessageRecord[]): string {
  const doc = rowsToDoc(rows);
  try {
    raiseDocSchemaVersion(doc);
    return Buffer.from(Y.encodeStateAsUpdate(doc)).toString("base64");
  } finally {
    doc.destroy();
  }
}
