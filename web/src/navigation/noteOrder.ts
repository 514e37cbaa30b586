// The order of the notes of a workspace: each note's parent and its place
// among its siblings. Every move is computed here, as a small set of row
// updates, so the views and the store agree on one rule.
//
// A note is drawn at the top level when its parent is missing (deleted, or of
// another workspace) or when it lies on a loop of parents, which only merged
// edits from two devices can make. Such a note is top-level everywhere in this
// module — siblings, first place, nudges, drops — so a move beside it never
// files the moved note under the gone parent, and a loop shows each of its
// notes once.

export const NOTE_ORDER_STEP = 1024;

/** The parts of a note row the order reads. */
export interface OrderedNote {
  id: string;
  parentId?: string | null;
  sortOrder?: number | null;
  updatedAt?: number | null;
}

export interface NoteTreeNode<T extends OrderedNote = OrderedNote> {
  note: T;
  children: NoteTreeNode<T>[];
  depth: number;
}

export interface NoteOrderUpdate {
  id: string;
  sortOrder: number;
  /** Present only when the parent changes; null is the top level. */
  parentId?: string | null;
}

export interface NoteOrderChange {
  updates: NoteOrderUpdate[];
  reindexed: boolean;
}

export type DropTargetKind = "before" | "after" | "inside" | "root-end";

export interface DropTarget {
  kind: DropTargetKind;
  rowId: string | null;
  parentId: string | null;
  depth: number;
}

const sortOrderOf = (note: OrderedNote): number | null =>
  typeof note.sortOrder === "number" && Number.isFinite(note.sortOrder) ? note.sortOrder : null;

const storedParent = (note: OrderedNote): string | null => note.parentId ?? null;

/** Siblings: ordered first by ascending order, then unordered; ties newest first, then by id. */
export function compareNotes(a: OrderedNote, b: OrderedNote): number {
  const orderA = sortOrderOf(a);
  const orderB = sortOrderOf(b);
  if (orderA !== null && orderB === null) return -1;
  if (orderA === null && orderB !== null) return 1;
  if (orderA !== null && orderB !== null && orderA !== orderB) return orderA - orderB;
  const updatedA = a.updatedAt ?? 0;
  const updatedB = b.updatedAt ?? 0;
  if (updatedA !== updatedB) return updatedB - updatedA;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * The parent each note is drawn under: its stored parent, or null when that
 * parent is missing or the note lies on a loop of parents.
 */
export function effectiveParents(notes: readonly OrderedNote[]): Map<string, string | null> {
  const byId = new Map(notes.map((note) => [note.id, note]));
  const parents = new Map<string, string | null>();
  for (const note of notes) {
    const parent = storedParent(note);
    parents.set(note.id, parent !== null && byId.has(parent) && !liesOnLoop(byId, note) ? parent : null);
  }
  return parents;
}

function liesOnLoop(byId: ReadonlyMap<string, OrderedNote>, note: OrderedNote): boolean {
  const seen = new Set<string>();
  let current = byId.get(storedParent(note) ?? "");
  while (current && !seen.has(current.id)) {
    if (current.id === note.id) return true;
    seen.add(current.id);
    current = byId.get(storedParent(current) ?? "");
  }
  return false;
}

function childrenFrom<T extends OrderedNote>(notes: readonly T[], parents: ReadonlyMap<string, string | null>, parent: string | null): T[] {
  return notes.filter((note) => parents.get(note.id) === parent).sort(compareNotes);
}

/** The notes drawn under parent (null: the top level), in sibling order. */
export function childNotes<T extends OrderedNote>(notes: readonly T[], parent: string | null): T[] {
  return childrenFrom(notes, effectiveParents(notes), parent);
}

/** The notes as a tree; every note appears exactly once. */
export function buildNoteTree<T extends OrderedNote>(notes: readonly T[]): NoteTreeNode<T>[] {
  const parents = effectiveParents(notes);
  const byParent = new Map<string | null, T[]>();
  for (const note of notes) {
    const parent = parents.get(note.id) ?? null;
    const list = byParent.get(parent);
    if (list) list.push(note);
    else byParent.set(parent, [note]);
  }
  const build = (parent: string | null, depth: number): NoteTreeNode<T>[] =>
    (byParent.get(parent) ?? [])
      .sort(compareNotes)
      .map((note) => ({ note, depth, children: build(note.id, depth + 1) }));
  return build(null, 0);
}

/** Whether a is b or lies above b; stops at the top, a missing note, or a loop. */
export function isSameOrAncestor(notes: readonly OrderedNote[], a: string, b: string): boolean {
  const byId = new Map(notes.map((note) => [note.id, note]));
  const seen = new Set<string>();
  let current = byId.get(b);
  while (current && !seen.has(current.id)) {
    if (current.id === a) return true;
    seen.add(current.id);
    current = byId.get(storedParent(current) ?? "");
  }
  return false;
}

/** The order that puts a new child first under parent. */
export function topSortOrder(notes: readonly OrderedNote[], parent: string | null): number {
  const orders = childNotes(notes, parent)
    .map(sortOrderOf)
    .filter((order): order is number => order !== null);
  return orders.length === 0 ? 0 : Math.min(...orders) - NOTE_ORDER_STEP;
}

/** An order strictly between two neighbours, or null when there is no room. */
export function orderBetween(before: number | null, after: number | null): number | null {
  if (before === null && after === null) return NOTE_ORDER_STEP;
  if (before === null) return (after as number) - NOTE_ORDER_STEP;
  if (after === null) return before + NOTE_ORDER_STEP;
  if (after - before <= 1) return null;
  return before + Math.floor((after - before) / 2);
}

/** Puts note id under parent at index among the parent's other children; null when impossible. */
export function placeNote(notes: readonly OrderedNote[], id: string, parent: string | null, index: number): NoteOrderChange | null {
  const note = notes.find((candidate) => candidate.id === id);
  if (!note || parent === id) return null;
  if (parent !== null && isSameOrAncestor(notes, id, parent)) return null;

  const current = childNotes(notes, parent);
  const siblings = current.filter((candidate) => candidate.id !== id);
  const oldIndex = current.findIndex((candidate) => candidate.id === id);
  const at = Math.max(0, Math.min(Math.trunc(index), siblings.length));
  // The stored parent decides, so a note drawn at the top level for a gone
  // parent has that link cleared when it is placed there.
  const isSameParent = storedParent(note) === parent;
  const isOrdered = siblings.every((sibling) => sortOrderOf(sibling) !== null);

  if (isOrdered && isSameParent && oldIndex === at) return { updates: [], reindexed: false };
  if (isOrdered) {
    const value = orderBetween(
      at > 0 ? sortOrderOf(siblings[at - 1]) : null,
      at < siblings.length ? sortOrderOf(siblings[at]) : null,
    );
    if (value !== null) {
      return { updates: [isSameParent ? { id, sortOrder: value } : { id, parentId: parent, sortOrder: value }], reindexed: false };
    }
  }
  const order = [...siblings.slice(0, at), note, ...siblings.slice(at)];
  const updates = order.map((entry, position): NoteOrderUpdate => {
    const sortOrder = (position + 1) * NOTE_ORDER_STEP;
    return entry.id === id && !isSameParent ? { id, parentId: parent, sortOrder } : { id: entry.id, sortOrder };
  });
  return { updates, reindexed: true };
}

/** The first child of parent (first at the top level when parent is null). */
export function moveNoteInto(notes: readonly OrderedNote[], id: string, parent: string | null): NoteOrderChange | null {
  return placeNote(notes, id, parent, 0);
}

/** Just before beforeId under parent; at the end when beforeId is null or not there. */
export function dropNoteBefore(
  notes: readonly OrderedNote[],
  id: string,
  parent: string | null,
  beforeId: string | null,
): NoteOrderChange | null {
  const siblings = childNotes(notes, parent).filter((candidate) => candidate.id !== id);
  const position = beforeId === null ? -1 : siblings.findIndex((candidate) => candidate.id === beforeId);
  return placeNote(notes, id, parent, position < 0 ? siblings.length : position);
}

function siblingPosition(notes: readonly OrderedNote[], id: string): { parent: string | null; index: number; count: number } | null {
  const parents = effectiveParents(notes);
  if (!parents.has(id)) return null;
  const parent = parents.get(id) ?? null;
  const siblings = childrenFrom(notes, parents, parent);
  return { parent, index: siblings.findIndex((candidate) => candidate.id === id), count: siblings.length };
}

/** Whether moving the note by delta places keeps it among its siblings. */
export function canNudge(notes: readonly OrderedNote[], id: string, delta: number): boolean {
  const position = siblingPosition(notes, id);
  if (!position) return false;
  const target = position.index + delta;
  return target >= 0 && target < position.count;
}

/** One place up (−1) or down (+1) among its siblings; null at either end. */
export function nudgeNote(notes: readonly OrderedNote[], id: string, delta: number): NoteOrderChange | null {
  if (!canNudge(notes, id, delta)) return null;
  const position = siblingPosition(notes, id) as { parent: string | null; index: number };
  return placeNote(notes, id, position.parent, position.index + delta);
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** "新笔记 MM-DD HH:mm" in local time. */
export function defaultNoteTitle(now: Date = new Date()): string {
  return `新笔记 ${twoDigits(now.getMonth() + 1)}-${twoDigits(now.getDate())} ${twoDigits(now.getHours())}:${twoDigits(now.getMinutes())}`;
}
