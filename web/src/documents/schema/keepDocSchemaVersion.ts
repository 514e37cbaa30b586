import type * as Y from "yjs";
import { docSchemaVersion, isDocWritable, raiseDocSchemaVersion } from "./docVersion";
import { META_MAP, SCHEMA_VERSION_KEY } from "./noteDocLayout";
import { ORIGIN_REMOTE } from "./transactionOrigins";

/**
 * Raises a writable, versioned document whose stored version has fallen
 * below what its content needs. Concurrent writes of the version key settle
 * by Yjs's own tie-break, not by the larger value, so a merge can leave a
 * version too low for the content; readers that trust it would then edit
 * content they do not know.
 */
export function settleDocSchemaVersion(doc: Y.Doc): void {
  if (docSchemaVersion(doc) > 0 && isDocWritable(doc)) raiseDocSchemaVersion(doc);
}

/**
 * Keeps an open document's version settled after every remote change of the
 * version key. Answers the function that stops watching. Main thread only.
 */
export function keepDocSchemaVersion(doc: Y.Doc): () => void {
  const meta = doc.getMap(META_MAP);
  const observer = (event: Y.YMapEvent<unknown>, transaction: Y.Transaction) => {
    if (transaction.origin === ORIGIN_REMOTE && event.keysChanged.has(SCHEMA_VERSION_KEY)) settleDocSchemaVersion(doc);
  };
  meta.observe(observer);
  return () => meta.unobserve(observer);
}
