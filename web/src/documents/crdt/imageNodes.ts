import * as Y from "yjs";
import { findMessage } from "../editing/messageNodes";
import { isDocWritable } from "../schema/docVersion";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { ORIGIN_MEDIA } from "../schema/transactionOrigins";
import { loadNoteDoc } from "./loadNoteDoc";
import { settleDocumentWrite } from "./messageOps";
import { closeNoteDoc, isNoteDocOpen, openNoteDoc } from "./openNoteDocs";

// The image nodes of note documents, as the media jobs need them: the hash an
// upload found, written back onto the node it belongs to, and every local
// file a document refers to.

/**
 * A message's image elements in the order its segments list them: at the top
 * of the message and inside its sections, as the segment reading walks them.
 */
function messageImages(parent: Y.XmlElement, found: Y.XmlElement[] = []): Y.XmlElement[] {
  for (const child of parent.toArray()) {
    if (!(child instanceof Y.XmlElement)) continue;
    if (child.nodeName === "image") found.push(child);
    else if (child.nodeName === "section") messageImages(child, found);
  }
  return found;
}

export interface ImageHash {
  /** Which image of the message, counting its image segments from 0. */
  position: number;
  localUri: string;
  sha256: string;
}

/**
 * Writes upload hashes onto a message's image nodes, in one transaction
 * under `ORIGIN_MEDIA`, and starts the push. A node changes only when it is
 * the image at that position with the same `localUri` and has no hash yet;
 * nothing else in the document changes. Answers how many nodes changed;
 * resolves once the change is stored, rejects with the storage error. A
 * document this front-end cannot write, or one without the message, is left
 * alone. A note opened only for this is closed again.
 */
export async function setImageHashesInNote(chatId: string, blockId: string, hashes: readonly ImageHash[]): Promise<number> {
  const wasOpen = isNoteDocOpen(chatId);
  const doc = await openNoteDoc(chatId);
  try {
    const message = findMessage(doc, blockId);
    if (!message || !isDocWritable(doc)) return 0;
    const images = messageImages(message);
    const changes = hashes.filter(({ position, localUri }) => {
      const image = images[position];
      return image !== undefined && image.getAttribute("localUri") === localUri && !image.getAttribute("sha256");
    });
    if (changes.length > 0) {
      doc.transact(() => {
        for (const { position, sha256 } of changes) images[position].setAttribute("sha256", sha256);
      }, ORIGIN_MEDIA);
    }
    await settleDocumentWrite(chatId, doc, changes.length > 0);
    return changes.length;
  } finally {
    if (!wasOpen) await closeNoteDoc(chatId);
  }
}

function imageUris(parent: Y.XmlFragment | Y.XmlElement, found: Set<string>): Set<string> {
  for (const child of parent.toArray()) {
    if (!(child instanceof Y.XmlElement)) continue;
    const localUri = child.nodeName === "image" ? child.getAttribute("localUri") : undefined;
    if (typeof localUri === "string" && localUri) found.add(localUri);
    imageUris(child, found);
  }
  return found;
}

/**
 * The `localUri` of every image node, at any depth, of the note's stored
 * document. Only reads; rejects with the storage error.
 */
export async function storedImageUris(chatId: string): Promise<Set<string>> {
  const { doc } = await loadNoteDoc(chatId);
  try {
    return imageUris(doc.getXmlFragment(CONTENT_FRAGMENT), new Set());
  } finally {
    doc.destroy();
  }
}
