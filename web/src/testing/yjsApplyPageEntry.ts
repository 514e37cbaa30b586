// Entry of the sync benchmark's Yjs floor: Yjs's own apply of the given
// updates, in the program's web view, one fresh document per list.
// `window.__yjsApply(lists)` takes base64 updates per document and answers
// the milliseconds of the applying alone.
import * as Y from "yjs";
import { base64ToBytes } from "../lib/shellFetch";

function applyAll(lists: string[][]): number {
  const documents = lists.map((list) => list.map(base64ToBytes));
  const started = performance.now();
  for (const updates of documents) {
    const doc = new Y.Doc();
    for (const update of updates) Y.applyUpdate(doc, update);
    doc.destroy();
  }
  return performance.now() - started;
}

Object.assign(window, { __yjsApply: applyAll });
