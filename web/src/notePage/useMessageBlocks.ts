import { useEffect, useState } from "react";
import { docToMessages } from "../documents/content/docToMessages";
import { openNoteDoc } from "../documents/crdt/openNoteDocs";
import type { BlockJson } from "../documents/schema/blockJson";
import { isDocWritable } from "../documents/schema/docVersion";

/** Message id to the message's block nodes, for messages with content. */
export type MessageBlockMap = ReadonlyMap<string, BlockJson[]>;

// Typing in another device's editor sends a stream of small updates; the map
// is rebuilt once they pause.
const REBUILD_DELAY_MS = 250;
const EMPTY: MessageBlockMap = new Map();

function buildMap(doc: Parameters<typeof docToMessages>[0], chatId: string): MessageBlockMap {
  const map = new Map<string, BlockJson[]>();
  for (const message of docToMessages(doc, chatId)) {
    if (message.content.length > 0) map.set(message.id, message.content);
  }
  return map;
}

/**
 * The block content of the note's messages while the page shows the note.
 * Empty for a document this front-end cannot edit, or when it cannot be read:
 * bubbles then draw the messages' segments.
 */
export function useMessageBlocks(chatId: string | null): MessageBlockMap {
  const [map, setMap] = useState<MessageBlockMap>(EMPTY);
  useEffect(() => {
    if (!chatId) return;
    let isActive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stop: (() => void) | null = null;
    openNoteDoc(chatId)
      .then((doc) => {
        if (!isActive) return;
        const rebuild = () => {
          try {
            setMap(isDocWritable(doc) ? buildMap(doc, chatId) : EMPTY);
          } catch (error) {
            console.error("[crdt] 聊天块树加载失败，回退到文本渲染:", error);
            setMap(EMPTY);
          }
        };
        const handleUpdate = () => {
          if (timer !== null) clearTimeout(timer);
          timer = setTimeout(rebuild, REBUILD_DELAY_MS);
        };
        rebuild();
        doc.on("update", handleUpdate);
        stop = () => doc.off("update", handleUpdate);
      })
      .catch((error: unknown) => {
        console.error("[crdt] 聊天块树加载失败，回退到文本渲染:", error);
        if (isActive) setMap(EMPTY);
      });
    return () => {
      isActive = false;
      if (timer !== null) clearTimeout(timer);
      stop?.();
    };
  }, [chatId]);
  return map;
}
