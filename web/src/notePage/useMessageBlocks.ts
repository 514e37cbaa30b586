import { useEffect, useState } from "react";
import * as Y from "yjs";
import { openedNoteDoc, openNoteDoc } from "../documents/crdt/openNoteDocs";
import type { BlockJson } from "../documents/schema/blockJson";
import { xmlToBlock } from "../documents/schema/blockXml";
import { isDocWritable } from "../documents/schema/docVersion";
import { CONTENT_FRAGMENT } from "../documents/schema/noteDocLayout";

/** Message id to the message's block nodes, for messages with content. */
export interface MessageBlockMap {
  get(messageId: string): BlockJson[] | undefined;
}

// Typing in another device's editor sends a stream of small updates; the map
// is rebuilt once they pause.
const REBUILD_DELAY_MS = 250;
const EMPTY: MessageBlockMap = { get: () => undefined };
const LOAD_FAILED = "[crdt] 聊天块树加载失败，回退到文本渲染:";

const attributeText = (element: Y.XmlElement, name: string) => {
  const value: unknown = element.getAttribute(name);
  return value === undefined || value === null ? "" : String(value);
};

// As the message list names a message (see `docToMessages`).
const messageId = (element: Y.XmlElement) => attributeText(element, "blockId") || attributeText(element, "messageId");

/**
 * The document's messages, each read into blocks when first asked for: the
 * list mounts a few dozen rows of a note of any length, and reading every
 * message of a long note after each update would stall the page for seconds.
 */
export function messageBlocksOf(doc: Y.Doc): MessageBlockMap {
  let elements: Map<string, Y.XmlElement> | null = null;
  const read = new Map<string, BlockJson[] | undefined>();
  return {
    get(id) {
      if (read.has(id)) return read.get(id);
      let blocks: BlockJson[] | undefined;
      try {
        elements ??= new Map(
          doc
            .getXmlFragment(CONTENT_FRAGMENT)
            .toArray()
            .filter((child): child is Y.XmlElement => child instanceof Y.XmlElement && child.nodeName === "message")
            .map((element) => [messageId(element), element]),
        );
        const element = elements.get(id);
        const content = element ? (xmlToBlock(element).content ?? []) : [];
        blocks = content.length > 0 ? content : undefined;
      } catch (error) {
        console.error(LOAD_FAILED, error);
      }
      read.set(id, blocks);
      return blocks;
    },
  };
}

const blocksOf = (doc: Y.Doc): MessageBlockMap => (isDocWritable(doc) ? messageBlocksOf(doc) : EMPTY);

/**
 * The block content of the note's messages while the page shows the note.
 * Empty for a document this front-end cannot edit, or when it cannot be read:
 * bubbles then draw the messages' segments. A new map comes after every
 * pause in the document's updates. A document already open (the opener's
 * prefetch opened it) gives the map from the first render, so the first
 * screen is drawn once, with its blocks.
 */
export function useMessageBlocks(chatId: string | null): MessageBlockMap {
  const [opened] = useState(() => {
    const doc = chatId ? openedNoteDoc(chatId) : null;
    return { chatId, doc, map: doc ? blocksOf(doc) : EMPTY };
  });
  const [map, setMap] = useState<MessageBlockMap>(opened.map);
  useEffect(() => {
    if (!chatId) return;
    let isActive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stop: (() => void) | null = null;
    const follow = (doc: Y.Doc, isDrawn: boolean) => {
      const rebuild = () => setMap(blocksOf(doc));
      const handleUpdate = () => {
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(rebuild, REBUILD_DELAY_MS);
      };
      if (!isDrawn) rebuild();
      doc.on("update", handleUpdate);
      stop = () => doc.off("update", handleUpdate);
    };
    if (opened.doc && opened.chatId === chatId) {
      follow(opened.doc, true);
    } else {
      openNoteDoc(chatId)
        .then((doc) => {
          if (isActive) follow(doc, false);
        })
        .catch((error: unknown) => {
          console.error(LOAD_FAILED, error);
          if (isActive) setMap(EMPTY);
        });
    }
    return () => {
      isActive = false;
      if (timer !== null) clearTimeout(timer);
      stop?.();
    };
  }, [chatId, opened]);
  return map;
}
