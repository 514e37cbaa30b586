// The place of the document view (the block editor). The editor area fills
// it at start-up; until then the note's blocks show read-only.

import { createElement, useEffect, useState, type ComponentType } from "react";
import { docToMessages } from "../documents/content/docToMessages";
import { openNoteDoc } from "../documents/crdt/openNoteDocs";
import type { BlockJson } from "../documents/schema/blockJson";
import { MessageBlocks } from "./MessageBlocks";

export interface DocumentViewProps {
  chatId: string;
  editable: boolean;
}

function ReadOnlyDocument({ chatId }: DocumentViewProps) {
  const [blocks, setBlocks] = useState<BlockJson[] | null>(null);
  useEffect(() => {
    let isActive = true;
    const read = (doc: Parameters<typeof docToMessages>[0]) => {
      if (isActive) setBlocks(docToMessages(doc, chatId).flatMap((message) => message.content));
    };
    let stop: (() => void) | null = null;
    openNoteDoc(chatId).then(
      (doc) => {
        read(doc);
        const handleUpdate = () => read(doc);
        doc.on("update", handleUpdate);
        stop = () => doc.off("update", handleUpdate);
        if (!isActive) stop();
      },
      (error: unknown) => {
        console.error("[crdt] 文档视图加载失败:", error);
        if (isActive) setBlocks([]);
      },
    );
    return () => {
      isActive = false;
      stop?.();
    };
  }, [chatId]);
  return (
    <div data-testid="document-view" className="scroll-thin h-full overflow-y-auto">
      <div className="mx-auto w-full max-w-3xl px-5 py-6 text-[15px] leading-relaxed text-neutral-800 dark:text-neutral-200">
        {blocks === null ? <p className="text-sm text-neutral-400">加载中…</p> : <MessageBlocks blocks={blocks} />}
      </div>
    </div>
  );
}

let view: ComponentType<DocumentViewProps> = ReadOnlyDocument;

/** Fills the place; call before the first note page renders. */
export function registerDocumentView(next: ComponentType<DocumentViewProps> | null): void {
  view = next ?? ReadOnlyDocument;
}

/** The document view in its place. */
export function DocumentView(props: DocumentViewProps) {
  return createElement(view, props);
}
