import { describe, expect, it, vi } from "vitest";
import { findLastNoteTarget, type LastNoteRestoreInput } from "./lastNoteRestore";

const note = { id: "n1", workspaceId: "w1" };

function input(change: Partial<LastNoteRestoreInput> = {}): LastNoteRestoreInput {
  return {
    isSafeMode: false,
    pathname: "/",
    currentWorkspaceId: "w1",
    readLastChat: () => "n1",
    readNote: async (id) => (id === note.id ? note : null),
    readMessages: null,
    ...change,
  };
}

describe("reopening the last note", () => {
  it("opens the last note of the current workspace, with its messages when they can be read", async () => {
    expect(await findLastNoteTarget(input())).toEqual({ path: "/chat/n1" });
    const messages = [{ id: "m1" }];
    expect(await findLastNoteTarget(input({ readMessages: async () => messages }))).toEqual({
      path: "/chat/n1",
      state: { chat: note, messages },
    });
  });

  it.each<[string, Partial<LastNoteRestoreInput>]>([
    ["in safe mode", { isSafeMode: true }],
    ["away from the home page", { pathname: "/chat/other" }],
    ["without a last note", { readLastChat: () => null }],
    ["for a note that is gone", { readLastChat: () => "deleted" }],
    ["for a note of another workspace", { currentWorkspaceId: "w2" }],
    ["when reading the note fails", { readNote: () => Promise.reject(new Error("db")) }],
  ])("stays home %s", async (_case, change) => {
    expect(await findLastNoteTarget(input(change))).toBeNull();
  });

  it("reads nothing in safe mode", async () => {
    const readLastChat = vi.fn(() => "n1");
    await findLastNoteTarget(input({ isSafeMode: true, readLastChat }));
    expect(readLastChat).not.toHaveBeenCalled();
  });
});
