import type * as Y from "yjs";
import { rowsToDoc } from "../../src/documents/content/rowsToDoc";
import type { MessageRecord } from "../../src/documents/content/messageRecord";
import { raiseDocSchemaVersion } from "../../src/documents/schema/docVersion";

/**
 * A note's document as the device that wrote its messages stores it: built
 * from the rows, then raised to the schema version its content needs, as
 * the first projection there raises it. The caller owns the document.
 */
export function writtenNoteDoc(rows: MessageRecord[]): Y.Doc {
  const doc = rowsToDoc(rows);
  raiseDocSchemaVersion(doc);
  return doc;
}
