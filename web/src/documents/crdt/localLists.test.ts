// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  addDeletedWithEdits,
  isDeletedWithEdits,
  listDeletedWithEdits,
  removeDeletedWithEdits,
  subscribeDeletedWithEdits,
} from "./deletedWithEdits";
import { readDiagEvents, recordDiagEvent } from "./diagEvents";

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => vi.useRealTimers());

describe("deleted-with-edits list", () => {
  it("adds once, removes, and tells subscribers of real changes only", () => {
    const changes = vi.fn();
    const unsubscribe = subscribeDeletedWithEdits(changes);
    addDeletedWithEdits("n1");
    addDeletedWithEdits("n1");
    addDeletedWithEdits("n2");
    expect(listDeletedWithEdits()).toEqual([
      { chatId: "n1", at: 1_000_000 },
      { chatId: "n2", at: 1_000_000 },
    ]);
    removeDeletedWithEdits("missing");
    removeDeletedWithEdits("n1");
    expect(isDeletedWithEdits("n1")).toBe(false);
    expect(isDeletedWithEdits("n2")).toBe(true);
    expect(changes).toHaveBeenCalledTimes(3);
    unsubscribe();
    addDeletedWithEdits("n3");
    expect(changes).toHaveBeenCalledTimes(3);
  });

  it.each([
    ["not JSON", "{oops", []],
    ["not a list", '{"chatId":"x"}', []],
    ["bad entries", '[{"chatId":"ok","at":1},{"chatId":2,"at":1},{"chatId":"no-time"},null]', [{ chatId: "ok", at: 1 }]],
  ])("reads %s safely", (_name, stored, expected) => {
    localStorage.setItem("tarnwick:crdt-deleted-with-edits", stored);
    expect(listDeletedWithEdits()).toEqual(expected);
  });
});

describe("diagnostic events", () => {
  const pushFailed = (subject: string) => ({ code: "crdt.push-failed", subject, data: { status: 500, message: "x" } });

  it("drops repeats within 5 s and keeps the newest 50", () => {
    recordDiagEvent(pushFailed("n1"));
    vi.advanceTimersByTime(4999);
    recordDiagEvent(pushFailed("n1"));
    recordDiagEvent(pushFailed("n2"));
    expect(readDiagEvents().map((e) => e.subject)).toEqual(["n1", "n2"]);
    vi.advanceTimersByTime(1);
    recordDiagEvent(pushFailed("n1"));
    expect(readDiagEvents()).toHaveLength(3);

    for (let i = 0; i < 60; i += 1) recordDiagEvent(pushFailed(`note-${i}`));
    const events = readDiagEvents();
    expect(events).toHaveLength(50);
    expect(events[0].subject).toBe("note-10");
    expect(events[49]).toEqual({ ...pushFailed("note-59"), at: 1_005_000 });
  });

  it("survives unreadable or unwritable storage", () => {
    localStorage.setItem("tarnwick:diag-events", "not json");
    expect(readDiagEvents()).toEqual([]);
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => recordDiagEvent(pushFailed("n1"))).not.toThrow();
    setItem.mockRestore();
  });
});
