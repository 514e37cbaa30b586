import * as Y from "yjs";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { ORIGIN_LOCAL } from "../schema/transactionOrigins";
import { settleDocumentWrite } from "./messageOps";
import { closeNoteDoc, isNoteDocOpen, openNoteDoc } from "./openNoteDocs";

function audioBlocks(parent: Y.XmlFragment | Y.XmlElement, found: Y.XmlElement[]): Y.XmlElement[] {
  for (const child of parent.toArray()) {
    if (!(child instanceof Y.XmlElement)) continue;
    if (child.nodeName === "audio") found.push(child);
    audioBlocks(child, found);
  }
  return found;
}

/**
 * Gives the audio blocks of a note's document the clips' new ids (old →
 * new), as one local edit, journaled like any other. Resolves once the
 * document as it now stands is stored; rejects with the storage error.
 * A note opened only for this is closed again.
 */
export async function rewriteClipIdsInNote(chatId: string, renamed: ReadonlyMap<string, string>): Promise<void> {
  const wasOpen = isNoteDocOpen(chatId);
  const doc = await openNoteDoc(chatId);
  try {
    const moved = audioBlocks(doc.getXmlFragment(CONTENT_FRAGMENT), []).filter((block) => renamed.has(String(block.getAttribute("audioId"))));
    if (moved.length > 0) {
      doc.transact(() => {
        for (const block of moved) block.setAttribute("audioId", renamed.get(String(block.getAttribute("audioId")))!);
      }, ORIGIN_LOCAL);
    }
    await settleDocumentWrite(chatId, doc, moved.length > 0);
  } finally {
    if (!wasOpen) await closeNoteDoc(chatId);
  }
}
