import { describe, expect, it } from "vitest";
import {
  buildNoteTree,
  canNudge,
  childNotes,
  compareNotes,
  defaultNoteTitle,
  dropNoteBefore,
  isSameOrAncestor,
  moveNoteInto,
  nudgeNote,
  orderBetween,
  placeNote,
  topSortOrder,
  type OrderedNote,
} from "./noteOrder";

/** `note("b", 2048, "a")`: note b, order 2048, under a. */
const note = (id: string, sortOrder: number | null = null, parentId: string | null = null, updatedAt = 0): OrderedNote => ({
  id,
  sortOrder,
  parentId,
  updatedAt,
});

const ids = (list: readonly OrderedNote[]) => list.map((entry) => entry.id);

describe("sibling order", () => {
  it.each([
    ["ordered before unordered", [note("u", null), note("o", 5)], ["o", "u"]],
    ["ascending order", [note("b", 2048), note("a", 1024)], ["a", "b"]],
    ["ties newest first, then id", [note("z", 1, null, 1), note("y", 1, null, 2), note("x", 1, null, 1)], ["y", "x", "z"]],
    ["not a finite number counts as none", [note("n", Number.NaN), note("i", Infinity), note("o", 3)], ["o", "i", "n"]],
  ])("%s", (_name, notes, expected) => {
    expect(ids([...notes].sort(compareNotes))).toEqual(expected);
  });
});

describe("tree with missing parents and loops", () => {
  const notes = [
    note("a", 1024),
    note("b", 1024, "a"),
    note("orphan", 512, "gone"),
    note("loop1", 3000, "loop2"),
    note("loop2", 4000, "loop1"),
    note("tail", 1024, "loop1"),
  ];

  it("shows every note once, orphans and loop members at the top", () => {
    const tree = buildNoteTree(notes);
    expect(ids(tree.map((node) => node.note))).toEqual(["orphan", "a", "loop1", "loop2"]);
    expect(tree[1].children.map((node) => [node.note.id, node.depth])).toEqual([["b", 1]]);
    expect(tree[2].children.map((node) => node.note.id)).toEqual(["tail"]);
  });

  it("counts them top-level for siblings, first place, nudges and drops", () => {
    expect(ids(childNotes(notes, null))).toEqual(["orphan", "a", "loop1", "loop2"]);
    expect(topSortOrder(notes, null)).toBe(512 - 1024);
    expect(canNudge(notes, "orphan", -1)).toBe(false);
    expect(nudgeNote(notes, "orphan", 1)).toEqual({ updates: [{ id: "orphan", parentId: null, sortOrder: 2012 }], reindexed: false });
    // A drop beside the orphan files the dragged note at the top, not under the gone parent.
    expect(dropNoteBefore(notes, "b", null, "a")).toEqual({ updates: [{ id: "b", parentId: null, sortOrder: 768 }], reindexed: false });
  });

  it.each([
    ["a note is its own", "a", "a", true],
    ["parent above child", "a", "b", true],
    ["child not above parent", "b", "a", false],
    ["a loop ends at the first repeat", "a", "loop1", false],
    ["a loop meets its members", "loop2", "tail", true],
    ["missing note", "a", "nobody", false],
  ])("isSameOrAncestor: %s", (_name, a, b, expected) => {
    expect(isSameOrAncestor(notes, a, b)).toBe(expected);
  });
});

describe("orderBetween", () => {
  it.each([
    [null, null, 1024],
    [null, 100, -924],
    [100, null, 1124],
    [5, 6, null],
    [1024, 2048, 1536],
    [1, 4, 2],
  ])("between %s and %s is %s", (before, after, expected) => {
    expect(orderBetween(before, after)).toBe(expected);
  });
});

describe("moves", () => {
  const ordered = [note("a", 1024), note("b", 2048), note("c", 3072), note("d", 1024, "c"), note("e", 2048, "d")];

  it.each([
    ["between 1024 and 2048 writes 1536", () => dropNoteBefore(ordered, "c", null, "b"), { updates: [{ id: "c", sortOrder: 1536 }], reindexed: false }],
    ["onto its own place writes nothing", () => dropNoteBefore(ordered, "b", null, "c"), { updates: [], reindexed: false }],
    ["to the end of the top level", () => dropNoteBefore(ordered, "a", null, null), { updates: [{ id: "a", sortOrder: 4096 }], reindexed: false }],
    ["into a parent as its first child", () => moveNoteInto(ordered, "a", "c"), { updates: [{ id: "a", parentId: "c", sortOrder: 0 }], reindexed: false }],
    ["out to the top first", () => moveNoteInto(ordered, "d", null), { updates: [{ id: "d", parentId: null, sortOrder: 0 }], reindexed: false }],
    ["under itself is impossible", () => moveNoteInto(ordered, "c", "c"), null],
    ["under a descendant is impossible", () => moveNoteInto(ordered, "c", "e"), null],
    ["an unknown note is impossible", () => placeNote(ordered, "x", null, 0), null],
  ])("%s", (_name, move, expected) => {
    expect(move()).toEqual(expected);
  });

  it("renumbers the siblings when there is no room", () => {
    const crowded = [note("a", 5), note("b", 6), note("c", 7)];
    expect(dropNoteBefore(crowded, "c", null, "b")).toEqual({
      updates: [
        { id: "a", sortOrder: 1024 },
        { id: "c", sortOrder: 2048 },
        { id: "b", sortOrder: 3072 },
      ],
      reindexed: true,
    });
  });

  it("renumbers when a sibling has no order, moving the parent of the moved note only", () => {
    const mixed = [note("a", 1024), note("b", null), note("x", 1024, "a")];
    expect(dropNoteBefore(mixed, "x", null, "b")).toEqual({
      updates: [
        { id: "a", sortOrder: 1024 },
        { id: "x", parentId: null, sortOrder: 2048 },
        { id: "b", sortOrder: 3072 },
      ],
      reindexed: true,
    });
  });

  it("nudges within the siblings only", () => {
    expect(canNudge(ordered, "a", -1)).toBe(false);
    expect(canNudge(ordered, "c", 1)).toBe(false);
    expect(nudgeNote(ordered, "a", -1)).toBeNull();
    expect(nudgeNote(ordered, "a", 1)).toEqual({ updates: [{ id: "a", sortOrder: 2560 }], reindexed: false });
    expect(nudgeNote(ordered, "c", -1)).toEqual({ updates: [{ id: "c", sortOrder: 1536 }], reindexed: false });
  });

  it("gives a new note the smallest top order minus a step, or 0", () => {
    expect(topSortOrder(ordered, null)).toBe(0);
    expect(topSortOrder([note("a", 3000), note("b", null)], null)).toBe(3000 - 1024);
    expect(topSortOrder([note("b", null)], null)).toBe(0);
  });
});

describe("defaultNoteTitle", () => {
  it.each([
    [new Date(2026, 0, 5, 7, 3), "新笔记 01-05 07:03"],
    [new Date(2026, 11, 19, 23, 59), "新笔记 12-19 23:59"],
  ])("%s", (date, expected) => {
    expect(defaultNoteTitle(date)).toBe(expected);
  });
});
