import { ArrowDown, ArrowUp, Copy, FolderInput, Pencil, Trash2 } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type RefObject } from "react";
import { createPortal } from "react-dom";
import { writeClipboardText } from "../lib/clipboard";
import { useVirtualRows } from "../lib/useVirtualRows";
import { useToast } from "../shell/toast/toastContext";
import { FINE_POINTER_QUERY, useMediaQuery } from "../shell/useMediaQuery";
import type { ChatRecord } from "../store/records";
import { MoveNoteDialog } from "./MoveNoteDialog";
import { NoteContextMenu, isContextMenuEvent, type NoteMenuItem } from "./NoteContextMenu";
import { filterNotes } from "./noteFilter";
import { buildNoteTree, canNudge, childNotes, isSameOrAncestor, type DropTarget, type NoteTreeNode } from "./noteOrder";
import { ESTIMATED_TREE_ROW_PX, NoteTreeRow, rowIndent, type NoteTreeRowHandlers } from "./NoteTreeRow";
import { useTreeDrag } from "./useTreeDrag";

export interface NoteTreeProps {
  /** The scrolling element the tree sits in: only rows near its visible area are mounted. */
  scrollerRef: RefObject<HTMLElement | null>;
  notes: ChatRecord[];
  selectedId: string | null;
  keyword: string;
  onSelect(id: string): void;
  onRename(note: ChatRecord): void;
  onDelete(note: ChatRecord): void;
  onMove(id: string, parent: string | null): void;
  onDrop(id: string, parent: string | null, beforeId: string | null): void;
  onNudge(id: string, delta: number): void;
}

const EXPAND_ON_HOVER_MS = 550;
const MENU_OFFSET = 12;

interface VisibleRow {
  node: NoteTreeNode<ChatRecord>;
  parentId: string | null;
}

function flatten(nodes: NoteTreeNode<ChatRecord>[], collapsed: ReadonlySet<string>, parentId: string | null, out: VisibleRow[]) {
  for (const node of nodes) {
    out.push({ node, parentId });
    if (!collapsed.has(node.note.id)) flatten(node.children, collapsed, node.note.id, out);
  }
  return out;
}

/** Copies the id and says how it went. */
export function useCopyNoteId() {
  const toast = useToast();
  return useCallback(
    async (id: string) => {
      if (await writeClipboardText(id)) toast.success("已复制笔记 ID");
      else toast.error("复制失败");
    },
    [toast],
  );
}

/** How far below the top of the scroller's content `element` starts. */
export function offsetInScroller(element: HTMLElement | null, scroller: HTMLElement | null): number {
  if (!element || !scroller) return 0;
  return element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

/** The notes as a collapsible tree with drag and drop, or, with a keyword, as a flat list of matches. */
export function NoteTree(props: NoteTreeProps) {
  const { scrollerRef, notes, selectedId, keyword, onSelect, onDrop, onMove } = props;
  const containerRef = useRef<HTMLDivElement>(null);
  const isMenuOnHover = useMediaQuery(FINE_POINTER_QUERY);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<{ note: ChatRecord; x: number; y: number } | null>(null);
  const [moving, setMoving] = useState<ChatRecord | null>(null);
  const copyId = useCopyNoteId();

  const tree = useMemo(() => buildNoteTree(notes), [notes]);
  const rows = useMemo(() => flatten(tree, collapsed, null, []), [tree, collapsed]);
  const isFiltering = keyword.trim() !== "";
  const matches = useMemo(() => (isFiltering ? filterNotes(notes, keyword) : []), [isFiltering, notes, keyword]);
  const shown = useMemo<VisibleRow[]>(
    () => (isFiltering ? matches.map((note) => ({ node: { note, children: [], depth: 0 }, parentId: null })) : rows),
    [isFiltering, matches, rows],
  );
  const keys = useMemo(() => shown.map((row) => row.node.note.id), [shown]);
  const listTop = useCallback(() => offsetInScroller(containerRef.current, scrollerRef.current), [scrollerRef]);
  const virtual = useVirtualRows(scrollerRef, keys, listTop, ESTIMATED_TREE_ROW_PX);
  // The tree keeps its scroll position when rows come or go above the view
  // (a note added by sync, a collapse): the rows to mount follow that
  // position, read again after each render (nothing changes when it stayed).
  useLayoutEffect(() => virtual.syncViewport());

  const accepts = useCallback(
    (noteId: string, target: DropTarget) => {
      if (target.kind === "root-end") return true;
      if (target.rowId === noteId || target.parentId === noteId) return false;
      return !(target.parentId !== null && isSameOrAncestor(notes, noteId, target.parentId));
    },
    [notes],
  );

  const handleDrop = useCallback(
    (noteId: string, target: DropTarget) => {
      if (target.kind === "root-end") onDrop(noteId, null, null);
      else if (target.kind === "inside" && target.rowId) onMove(noteId, target.rowId);
      else if (target.kind === "before") onDrop(noteId, target.parentId, target.rowId);
      else if (target.kind === "after") {
        const siblings = childNotes(notes, target.parentId).filter((note) => note.id !== noteId);
        const at = siblings.findIndex((note) => note.id === target.rowId);
        onDrop(noteId, target.parentId, siblings[at + 1]?.id ?? null);
      }
    },
    [notes, onDrop, onMove],
  );

  const { drag, onRowPointerDown, wasDragging } = useTreeDrag({ containerRef, scrollerRef, accepts, onDrop: handleDrop });

  // Resting "inside" a collapsed row opens it.
  const hoverInside = drag?.target?.kind === "inside" ? drag.target.rowId : null;
  useEffect(() => {
    if (!hoverInside || !collapsed.has(hoverInside)) return;
    const timer = window.setTimeout(() => {
      setCollapsed((current) => {
        const next = new Set(current);
        next.delete(hoverInside);
        return next;
      });
    }, EXPAND_ON_HOVER_MS);
    return () => window.clearTimeout(timer);
  }, [hoverInside, collapsed]);

  const menuItems = (note: ChatRecord): NoteMenuItem[] => [
    { key: "rename", label: "重命名", icon: <Pencil size={14} />, onSelect: () => props.onRename(note) },
    { key: "move", label: "移动…", icon: <FolderInput size={14} />, onSelect: () => setMoving(note) },
    { key: "copy-id", label: "复制笔记 ID", icon: <Copy size={14} />, onSelect: () => void copyId(note.id) },
    { key: "up", label: "上移", ariaLabel: "上移一位", icon: <ArrowUp size={14} />, disabled: !canNudge(notes, note.id, -1), onSelect: () => props.onNudge(note.id, -1) },
    { key: "down", label: "下移", ariaLabel: "下移一位", icon: <ArrowDown size={14} />, disabled: !canNudge(notes, note.id, 1), onSelect: () => props.onNudge(note.id, 1) },
    { key: "delete", label: "删除", icon: <Trash2 size={14} />, dangerous: true, onSelect: () => props.onDelete(note) },
  ];

  const openMenuFromEvent = (note: ChatRecord, event: MouseEvent<HTMLElement>) => {
    event.preventDefault();
    if (!isContextMenuEvent(event)) return;
    if (event.clientX === 0 && event.clientY === 0) {
      const rect = event.currentTarget.getBoundingClientRect();
      setMenu({ note, x: rect.left + MENU_OFFSET, y: rect.top + MENU_OFFSET });
    } else {
      setMenu({ note, x: event.clientX, y: event.clientY });
    }
  };

  // One set of row handlers for the tree's life: a pointer move of a drag
  // draws again only the rows whose hint changes, not every mounted row.
  const latest = useRef({ isFiltering, onSelect, wasDragging, onRowPointerDown, openMenuFromEvent });
  useLayoutEffect(() => {
    latest.current = { isFiltering, onSelect, wasDragging, onRowPointerDown, openMenuFromEvent };
  });
  const rowHandlers = useMemo<NoteTreeRowHandlers>(
    () => ({
      onToggle: (id) =>
        setCollapsed((current) => {
          const next = new Set(current);
          if (next.has(id)) next.delete(id);
          else next.add(id);
          return next;
        }),
      onSelect: (id) => {
        const current = latest.current;
        if (current.isFiltering || !current.wasDragging()) current.onSelect(id);
      },
      onPointerDown: (event, note) => {
        const current = latest.current;
        if (!current.isFiltering) current.onRowPointerDown(event, note.id, note.title);
      },
      onOpenMenu: (note, x, y) => setMenu({ note, x, y }),
      onContextMenu: (note, event) => latest.current.openMenuFromEvent(note, event),
    }),
    [],
  );

  if (notes.length === 0) return <p className="px-3 py-8 text-center text-xs leading-relaxed text-neutral-400">还没有笔记，点击上方「新建」开始</p>;

  const overlay = (
    <>
      {menu && <NoteContextMenu x={menu.x} y={menu.y} items={menuItems(menu.note)} onClose={() => setMenu(null)} />}
      <MoveNoteDialog open={moving !== null} note={moving} notes={notes} onClose={() => setMoving(null)} onMove={onMove} />
    </>
  );

  const hintFor = (id: string) => (drag?.target && drag.target.rowId === id ? drag.target.kind : null);
  const isRootEnd = drag?.target?.kind === "root-end";

  if (isFiltering && matches.length === 0) {
    return (
      <>
        <p className="px-3 py-8 text-center text-xs text-neutral-400">没有匹配的笔记</p>
        {overlay}
      </>
    );
  }

  // Spacers stand for the rows that are not mounted; the pointer over one
  // (for a frame while the tree scrolls under a drag) aims at nothing.
  return (
    <div
      ref={containerRef}
      role={isFiltering ? "list" : "tree"}
      aria-label="笔记"
      data-testid="note-tree"
      data-mounted-rows={virtual.end - virtual.start}
      className="flex min-h-full flex-col px-1.5 py-1 pb-6"
    >
      <div data-row-spacer="" style={{ height: virtual.before }} />
      {shown.slice(virtual.start, virtual.end).map(({ node, parentId }) => (
        <NoteTreeRow
          key={node.note.id}
          note={node.note}
          depth={node.depth}
          parentId={parentId}
          hasChildren={node.children.length > 0}
          isCollapsed={collapsed.has(node.note.id)}
          isSelected={node.note.id === selectedId}
          isDragged={drag?.noteId === node.note.id}
          hint={hintFor(node.note.id)}
          isMenuOnHover={isMenuOnHover}
          onMeasure={virtual.measure}
          handlers={rowHandlers}
        />
      ))}
      <div data-row-spacer="" style={{ height: virtual.after }} />
      {isRootEnd && <span data-testid="drop-hint" className="mx-1 h-0.5 rounded bg-sky-500" style={{ marginLeft: rowIndent(0) }} />}
      {drag &&
        createPortal(
          <div
            data-testid="drag-label"
            className="pointer-events-none fixed z-50 max-w-56 truncate rounded-lg border border-sky-200 bg-white/95 px-2.5 py-1 text-xs font-medium text-sky-800 shadow-lg dark:border-sky-800 dark:bg-neutral-900/95 dark:text-sky-200"
            style={{ left: drag.x + 14, top: drag.y + 10 }}
          >
            {drag.title}
          </div>,
          document.body,
        )}
      {overlay}
    </div>
  );
}
