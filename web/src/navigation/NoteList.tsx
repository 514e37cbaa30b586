import clsx from "clsx";
import { Copy, FolderInput, MoreHorizontal, Pencil, Trash2 } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { markdownPreview } from "../ai/markdown/markdownPreview";
import { formatRelativeTime } from "../documents/schema/formatRelativeTime";
import { useMeasuredRow, useVirtualRows } from "../lib/useVirtualRows";
import type { ChatRecord } from "../store/records";
import { MoveNoteDialog } from "./MoveNoteDialog";
import { NoteContextMenu, type NoteMenuItem } from "./NoteContextMenu";
import { filterNotes } from "./noteFilter";
import { offsetInScroller, useCopyNoteId } from "./NoteTree";

export interface NoteListProps {
  /** The scrolling element the list sits in: only rows near its visible area are mounted. */
  scrollerRef: RefObject<HTMLElement | null>;
  notes: ChatRecord[];
  selectedId: string | null;
  keyword: string;
  onSelect(id: string): void;
  onRename(note: ChatRecord): void;
  onDelete(note: ChatRecord): void;
  onMove?(id: string, parent: string | null): void;
}

const LONG_PRESS_MS = 500;
const LONG_PRESS_SLOP = 8;
const PREVIEW_LENGTH = 60;
const ESTIMATED_LIST_ROW_PX = 58;

function MeasuredSlot({ id, onMeasure, children }: { id: string; onMeasure: (id: string, height: number) => void; children: ReactNode }) {
  const ref = useMeasuredRow<HTMLDivElement>(id, onMeasure);
  return (
    <div ref={ref} className="pb-0.5">
      {children}
    </div>
  );
}

/** The notes by recency, each with its time and last message; a long press opens its menu on touch screens. */
export function NoteList({ scrollerRef, notes, selectedId, keyword, onSelect, onRename, onDelete, onMove }: NoteListProps) {
  const [menu, setMenu] = useState<{ note: ChatRecord; x: number; y: number } | null>(null);
  const [moving, setMoving] = useState<ChatRecord | null>(null);
  const copyId = useCopyNoteId();
  const press = useRef<{ timer: number; x: number; y: number } | null>(null);
  const swallowClick = useRef(false);

  const shown = useMemo(
    () => filterNotes(notes, keyword).sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0)),
    [notes, keyword],
  );
  const listRef = useRef<HTMLDivElement>(null);
  const keys = useMemo(() => shown.map((note) => note.id), [shown]);
  const listTop = useCallback(() => offsetInScroller(listRef.current, scrollerRef.current), [scrollerRef]);
  const virtual = useVirtualRows(scrollerRef, keys, listTop, ESTIMATED_LIST_ROW_PX);
  // The list keeps its scroll position when rows come or go above the view
  // (a note added by sync, a collapse): the rows to mount follow that
  // position, read again after each render (nothing changes when it stayed).
  useLayoutEffect(() => virtual.syncViewport());

  // After a long press, lifting the finger must not open the note.
  useEffect(() => {
    const handleClick = (event: MouseEvent) => {
      if (!swallowClick.current) return;
      swallowClick.current = false;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("click", handleClick, true);
    return () => window.removeEventListener("click", handleClick, true);
  }, []);

  const cancelPress = () => {
    if (press.current) window.clearTimeout(press.current.timer);
    press.current = null;
  };

  const items = (note: ChatRecord): NoteMenuItem[] => [
    { key: "rename", label: "重命名", icon: <Pencil size={14} />, onSelect: () => onRename(note) },
    { key: "copy-id", label: "复制笔记 ID", icon: <Copy size={14} />, onSelect: () => void copyId(note.id) },
    ...(onMove ? [{ key: "move", label: "移动…", icon: <FolderInput size={14} />, onSelect: () => setMoving(note) }] : []),
    { key: "delete", label: "删除", icon: <Trash2 size={14} />, dangerous: true, onSelect: () => onDelete(note) },
  ];

  if (shown.length === 0) {
    return <p className="px-3 py-8 text-center text-xs text-neutral-400">{keyword.trim() ? "没有匹配的笔记" : "还没有笔记"}</p>;
  }

  return (
    <div ref={listRef} role="list" data-testid="note-list" data-mounted-rows={virtual.end - virtual.start} className="flex flex-col px-1.5 py-1">
      <div style={{ height: virtual.before }} />
      {shown.slice(virtual.start, virtual.end).map((note) => {
        const time = note.lastMessageTimestamp ?? note.updatedAt ?? 0;
        const preview = note.lastMessageText ? markdownPreview(note.lastMessageText, PREVIEW_LENGTH) : "";
        return (
          <MeasuredSlot key={note.id} id={note.id} onMeasure={virtual.measure}>
            <div
              role="listitem"
              tabIndex={0}
              data-testid="note-list-row"
              onClick={() => onSelect(note.id)}
              onKeyDown={(event) => {
                if (event.key === "Enter") onSelect(note.id);
              }}
              onContextMenu={(event) => {
                event.preventDefault();
                // The context menu a long press makes is not a real one.
                if (event.nativeEvent.isTrusted && !swallowClick.current) setMenu({ note, x: event.clientX, y: event.clientY });
              }}
              onPointerDown={(event) => {
                if (event.pointerType !== "touch") return;
                const { clientX: x, clientY: y } = event;
                cancelPress();
                press.current = {
                  x,
                  y,
                  timer: window.setTimeout(() => {
                    press.current = null;
                    swallowClick.current = true;
                    setMenu({ note, x, y: Math.max(8, y - 12) });
                  }, LONG_PRESS_MS),
                };
              }}
              onPointerMove={(event) => {
                const started = press.current;
                if (started && Math.max(Math.abs(event.clientX - started.x), Math.abs(event.clientY - started.y)) > LONG_PRESS_SLOP) cancelPress();
              }}
              onPointerUp={cancelPress}
              onPointerCancel={cancelPress}
              className={clsx(
                "group flex cursor-pointer select-none items-start gap-2 rounded-lg px-2.5 py-2 outline-none focus-visible:ring-2 focus-visible:ring-sky-400/60",
                note.id === selectedId ? "bg-sky-100/80 dark:bg-sky-900/40" : "hover:bg-neutral-200/60 dark:hover:bg-neutral-800/70",
              )}
            >
              <div className="min-w-0 flex-1">
                <div className="flex items-baseline gap-2">
                  <span className="min-w-0 flex-1 truncate text-sm font-medium text-neutral-800 dark:text-neutral-100">{note.title}</span>
                  <span className="shrink-0 text-[11px] tabular-nums text-neutral-400">{time ? formatRelativeTime(time) : ""}</span>
                </div>
                {preview && <p className="mt-0.5 truncate text-xs text-neutral-500 dark:text-neutral-400">{preview}</p>}
              </div>
              <button
                type="button"
                aria-label="更多操作"
                title="更多操作"
                onClick={(event) => {
                  event.stopPropagation();
                  const rect = event.currentTarget.getBoundingClientRect();
                  setMenu({ note, x: rect.left, y: rect.bottom + 4 });
                }}
                className="flex h-6 w-6 shrink-0 items-center justify-center rounded text-neutral-400 hover:bg-neutral-300/60 hover:text-neutral-700 dark:hover:bg-neutral-700 dark:hover:text-neutral-200"
              >
                <MoreHorizontal size={15} />
              </button>
            </div>
          </MeasuredSlot>
        );
      })}
      <div style={{ height: virtual.after }} />
      {menu && <NoteContextMenu x={menu.x} y={menu.y} items={items(menu.note)} onClose={() => setMenu(null)} />}
      {onMove && <MoveNoteDialog open={moving !== null} note={moving} notes={notes} onClose={() => setMoving(null)} onMove={onMove} />}
    </div>
  );
}
