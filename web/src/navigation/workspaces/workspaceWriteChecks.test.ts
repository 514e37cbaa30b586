import { describe, expect, it } from "vitest";
import { deleteRefusal, renameRefusal, type WorkspaceOwnership } from "./workspaceWriteChecks";

describe("workspace write checks", () => {
  it.each<[WorkspaceOwnership, string | null]>([
    [{ kind: "personal" }, null],
    [{ kind: "shared", role: "editor" }, null],
    [{ kind: "shared", role: null }, null],
    [{ kind: "shared", role: "viewer" }, "你在这个空间里是只读成员"],
    [{ kind: "personal", role: "viewer" }, "你在这个空间里是只读成员"],
    [{ kind: "shared", role: "owner", noAccessAt: 1 }, "你已不在这个空间里，内容只读"],
  ])("renaming %o: %s", (workspace, refusal) => {
    expect(renameRefusal(workspace)).toBe(refusal);
  });

  it.each<[WorkspaceOwnership, string | null, string | null]>([
    [{ kind: "personal" }, "u1", null],
    [{ kind: "personal" }, null, null],
    [{ kind: "shared", role: "owner" }, "u1", null],
    [{ kind: "shared", role: null, ownerId: "u1" }, "u1", null],
    [{ kind: "shared", role: "editor", ownerId: "u2" }, "u1", "没有权限执行该操作"],
    [{ kind: "shared", role: null, ownerId: null }, "u1", "没有权限执行该操作"],
    [{ kind: "shared", role: "viewer", ownerId: "u1" }, null, "没有权限执行该操作"],
  ])("deleting %o as %s: %s", (workspace, userId, refusal) => {
    expect(deleteRefusal(workspace, userId)).toBe(refusal);
  });
});
