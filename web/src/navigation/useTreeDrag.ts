// Dragging notes in the tree with the mouse, a finger or a pen. A mouse drag
// starts after 5 px of movement; a touch or pen drag after the finger rests
// 320 ms (moving 8 px first is a scroll). The target comes from the row under
// the pointer: its top 28 % is "before", its bottom 28 % "after", the middle
// "inside"; below the rows is the end of the top level. Rows far from the
// visible area are not mounted, but the pointer is never over those.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import type { DropTarget } from "./noteOrder";

export const MOUSE_DRAG_DISTANCE = 5;
export const TOUCH_DRAG_DELAY_MS = 320;
export const TOUCH_SCROLL_DISTANCE = 8;
const EDGE_SCROLL_ZONE = 28;
const EDGE_SCROLL_STEP = 10;

export interface TreeDragState {
  noteId: string;
  title: string;
  x: number;
  y: number;
  target: DropTarget | null;
}

export interface TreeDragOptions {
  /** The tree: targets are found only inside it. */
  containerRef: RefObject<HTMLElement | null>;
  /** The element that scrolls the tree: it scrolls on by itself near its edges. */
  scrollerRef: RefObject<HTMLElement | null>;
  /** Whether the tree takes the target for the dragged note; refused targets show nothing. */
  accepts(noteId: string, target: DropTarget): boolean;
  onDrop(noteId: string, target: DropTarget): void;
}

interface Pending {
  noteId: string;
  title: string;
  pointerId: number;
  pointerType: string;
  startX: number;
  startY: number;
  timer: number | null;
}

/** The target under (x, y), or null; a target on the dragged row itself is none. */
export function dropTargetAt(container: HTMLElement, x: number, y: number, draggedId: string): DropTarget | null {
  const element = document.elementFromPoint(x, y);
  if (!element || !container.contains(element)) return null;
  if (element.closest("[data-row-spacer]")) return null;
  const row = element.closest<HTMLElement>("[data-note-row]");
  if (!row) return { kind: "root-end", rowId: null, parentId: null, depth: 0 };
  const rowId = row.dataset.noteId ?? null;
  if (!rowId || rowId === draggedId) return null;
  const rect = row.getBoundingClientRect();
  const ratio = rect.height > 0 ? (y - rect.top) / rect.height : 0.5;
  const depth = Number(row.dataset.depth ?? 0);
  const rowParent = row.dataset.parentId || null;
  if (ratio < 0.28) return { kind: "before", rowId, parentId: rowParent, depth };
  if (ratio > 0.72) return { kind: "after", rowId, parentId: rowParent, depth };
  return { kind: "inside", rowId, parentId: rowId, depth: depth + 1 };
}

export function useTreeDrag({ containerRef, scrollerRef, accepts, onDrop }: TreeDragOptions) {
  const [drag, setDrag] = useState<TreeDragState | null>(null);
  const pending = useRef<Pending | null>(null);
  const dragRef = useRef<TreeDragState | null>(null);
  const justDragged = useRef(false);
  const pointer = useRef({ x: 0, y: 0 });
  const callbacks = useRef({ accepts, onDrop });
  useEffect(() => {
    callbacks.current = { accepts, onDrop };
  });

  const update = useCallback((next: TreeDragState | null) => {
    dragRef.current = next;
    setDrag(next);
  }, []);

  const clear = useCallback(() => {
    if (pending.current?.timer) window.clearTimeout(pending.current.timer);
    pending.current = null;
    update(null);
  }, [update]);

  const targetAt = useCallback((noteId: string, x: number, y: number) => {
    const container = containerRef.current;
    const target = container ? dropTargetAt(container, x, y, noteId) : null;
    return target && callbacks.current.accepts(noteId, target) ? target : null;
  }, [containerRef]);

  const start = useCallback(
    (x: number, y: number) => {
      const armed = pending.current;
      if (!armed) return;
      if (armed.timer) window.clearTimeout(armed.timer);
      armed.timer = null;
      justDragged.current = true;
      update({ noteId: armed.noteId, title: armed.title, x, y, target: targetAt(armed.noteId, x, y) });
    },
    [targetAt, update],
  );

  const onRowPointerDown = useCallback(
    (event: ReactPointerEvent, noteId: string, title: string) => {
      if (event.button !== 0 || pending.current || dragRef.current) return;
      if ((event.target as HTMLElement).closest("[data-no-drag]")) return;
      justDragged.current = false;
      const armed: Pending = {
        noteId,
        title,
        pointerId: event.pointerId,
        pointerType: event.pointerType,
        startX: event.clientX,
        startY: event.clientY,
        timer: null,
      };
      pointer.current = { x: event.clientX, y: event.clientY };
      if (event.pointerType !== "mouse") {
        armed.timer = window.setTimeout(() => start(pointer.current.x, pointer.current.y), TOUCH_DRAG_DELAY_MS);
      }
      pending.current = armed;
    },
    [start],
  );

  useEffect(() => {
    const handleMove = (event: PointerEvent) => {
      const armed = pending.current;
      if (!armed || event.pointerId !== armed.pointerId) return;
      pointer.current = { x: event.clientX, y: event.clientY };
      const current = dragRef.current;
      if (!current) {
        const moved = Math.hypot(event.clientX - armed.startX, event.clientY - armed.startY);
        if (armed.pointerType === "mouse") {
          if (moved > MOUSE_DRAG_DISTANCE) start(event.clientX, event.clientY);
        } else if (moved > TOUCH_SCROLL_DISTANCE) {
          clear();
        }
        return;
      }
      update({ ...current, x: event.clientX, y: event.clientY, target: targetAt(current.noteId, event.clientX, event.clientY) });
    };
    const handleUp = (event: PointerEvent) => {
      const armed = pending.current;
      if (!armed || event.pointerId !== armed.pointerId) return;
      const current = dragRef.current;
      clear();
      if (current?.target) callbacks.current.onDrop(current.noteId, current.target);
    };
    const handleCancel = () => clear();
    const handleKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && dragRef.current) clear();
    };
    // A running touch drag owns the finger: the page does not scroll under it.
    const handleTouchMove = (event: TouchEvent) => {
      if (dragRef.current) event.preventDefault();
    };
    // The click that ends a drag opens nothing.
    const handleClick = (event: MouseEvent) => {
      if (!justDragged.current) return;
      justDragged.current = false;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("pointermove", handleMove);
    window.addEventListener("pointerup", handleUp);
    window.addEventListener("pointercancel", handleCancel);
    window.addEventListener("keydown", handleKey);
    window.addEventListener("touchmove", handleTouchMove, { passive: false });
    window.addEventListener("click", handleClick, true);
    return () => {
      window.removeEventListener("pointermove", handleMove);
      window.removeEventListener("pointerup", handleUp);
      window.removeEventListener("pointercancel", handleCancel);
      window.removeEventListener("keydown", handleKey);
      window.removeEventListener("touchmove", handleTouchMove);
      window.removeEventListener("click", handleClick, true);
    };
  }, [clear, start, targetAt, update]);

  // Near the scroller's top or bottom edge the tree scrolls on every frame;
  // the target is aimed again, as other rows come under a resting pointer.
  const isDragging = drag !== null;
  useEffect(() => {
    if (!isDragging) return;
    let frame = 0;
    const step = () => {
      const scroller = scrollerRef.current;
      if (scroller) {
        const rect = scroller.getBoundingClientRect();
        const { x, y } = pointer.current;
        const before = scroller.scrollTop;
        if (y - rect.top < EDGE_SCROLL_ZONE) scroller.scrollTop -= EDGE_SCROLL_STEP;
        else if (rect.bottom - y < EDGE_SCROLL_ZONE) scroller.scrollTop += EDGE_SCROLL_STEP;
        const current = dragRef.current;
        if (current && scroller.scrollTop !== before) update({ ...current, target: targetAt(current.noteId, x, y) });
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [isDragging, scrollerRef, targetAt, update]);

  /** Whether a click now ends a drag (and must not open the note). */
  const wasDragging = useCallback(() => justDragged.current, []);

  return { drag, onRowPointerDown, wasDragging };
}
