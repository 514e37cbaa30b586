import clsx from "clsx";
import { ChevronDown, ChevronRight, FileText, MoreHorizontal } from "lucide-react";
import { memo, type MouseEvent, type PointerEvent } from "react";
import { useMeasuredRow } from "../lib/useVirtualRows";
import type { ChatRecord } from "../store/records";
import type { DropTargetKind } from "./noteOrder";

export interface NoteTreeRowProps {
  note: ChatRecord;
  depth: number;
  parentId: string | null;
  hasChildren: boolean;
  isCollapsed: boolean;
  isSelected: boolean;
  isDragged: boolean;
  hint: DropTargetKind | null;
  /** Whether the menu button waits for hover; touch screens cannot hover, so they always show it. */
  isMenuOnHover: boolean;
  onMeasure(id: string, height: number): void;
  /** The same object for every row and render, so that a row draws again only when what it shows changes. */
  handlers: NoteTreeRowHandlers;
}

export interface NoteTreeRowHandlers {
  onToggle(id: string): void;
  onSelect(id: string): void;
  onPointerDown(event: PointerEvent, note: ChatRecord): void;
  onOpenMenu(note: ChatRecord, x: number, y: number): void;
  onContextMenu(note: ChatRecord, event: MouseEvent<HTMLElement>): void;
}

export const rowIndent = (depth: number) => 8 + 16 * depth;
/** A row's height with its spacing, until it is measured. */
export const ESTIMATED_TREE_ROW_PX = 38;

/**
 * One note of the tree: collapse button, title, message count and menu
 * button, with its drop hint. The row takes its spacing below it, so the
 * pointer between two rows is over one of them, never over the tree.
 */
export const NoteTreeRow = memo(function NoteTreeRow(props: NoteTreeRowProps) {
  const { note, depth, parentId, hasChildren, isCollapsed, isSelected, isDragged, hint, handlers } = props;
  const indent = rowIndent(depth);
  const slot = useMeasuredRow<HTMLDivElement>(note.id, props.onMeasure);
  return (
    <div
      ref={slot}
      data-note-row=""
      data-note-id={note.id}
      data-parent-id={parentId ?? ""}
      data-depth={depth}
      data-testid="note-tree-row"
      role="treeitem"
      aria-selected={isSelected}
      aria-expanded={hasChildren ? !isCollapsed : undefined}
      aria-level={depth + 1}
      tabIndex={0}
      onPointerDown={(event) => handlers.onPointerDown(event, note)}
      onClick={() => handlers.onSelect(note.id)}
      onContextMenu={(event) => handlers.onContextMenu(note, event)}
      onKeyDown={(event) => {
        if (event.key === "Enter") handlers.onSelect(note.id);
      }}
      className="group cursor-pointer touch-pan-y select-none pb-0.5 outline-none"
    >
      <div
        style={{ paddingLeft: indent }}
        className={clsx(
          "relative flex h-9 items-center gap-1 rounded-lg pr-1 text-sm group-focus-visible:ring-2 group-focus-visible:ring-sky-400/60",
          isSelected
            ? "bg-sky-100/80 text-sky-900 dark:bg-sky-900/40 dark:text-sky-100"
            : "text-neutral-700 hover:bg-neutral-200/60 dark:text-neutral-300 dark:hover:bg-neutral-800/70",
          isDragged && "opacity-40",
          hint === "inside" && "ring-2 ring-inset ring-sky-500 bg-sky-50 dark:bg-sky-950/60",
        )}
      >
        {hint === "before" && <span data-testid="drop-hint" className="pointer-events-none absolute right-1 top-0 h-0.5 rounded bg-sky-500" style={{ left: indent }} />}
        {hint === "after" && <span data-testid="drop-hint" className="pointer-events-none absolute bottom-0 right-1 h-0.5 rounded bg-sky-500" style={{ left: indent }} />}
        {hasChildren ? (
          <button
            type="button"
            data-no-drag=""
            aria-label={isCollapsed ? "展开" : "收起"}
            title={isCollapsed ? "展开" : "收起"}
            onClick={(event) => {
              event.stopPropagation();
              handlers.onToggle(note.id);
            }}
            className="flex h-6 w-5 shrink-0 items-center justify-center rounded text-neutral-400 hover:bg-neutral-300/60 hover:text-neutral-700 dark:hover:bg-neutral-700 dark:hover:text-neutral-200"
          >
            {isCollapsed ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
          </button>
        ) : (
          <span className="flex w-5 shrink-0 justify-center text-neutral-300 dark:text-neutral-600">
            <FileText size={13} />
          </span>
        )}
        <span className="min-w-0 flex-1 truncate">{note.title}</span>
        {(note.messageCount ?? 0) > 0 && (
          <span className="shrink-0 rounded-full px-1.5 text-[11px] tabular-nums text-neutral-400 dark:text-neutral-500">{note.messageCount}</span>
        )}
        <button
          type="button"
          data-no-drag=""
          aria-label="更多操作"
          title="更多操作"
          onClick={(event) => {
            event.stopPropagation();
            const rect = event.currentTarget.getBoundingClientRect();
            handlers.onOpenMenu(note, rect.left, rect.bottom + 4);
          }}
          className={clsx(
            "flex h-6 w-6 shrink-0 items-center justify-center rounded text-neutral-400 hover:bg-neutral-300/60 hover:text-neutral-700 dark:hover:bg-neutral-700 dark:hover:text-neutral-200",
            props.isMenuOnHover && "opacity-0 focus-visible:opacity-100 group-hover:opacity-100",
          )}
        >
          <MoreHorizontal size={15} />
        </button>
      </div>
    </div>
  );
});
