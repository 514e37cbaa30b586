import { describe, expect, it } from "vitest";
import { isWorkspaceWritable, readOnlyReason, workspaceRole, type WorkspaceAccess } from "./workspaceRights";

const LOST = "你已不在这个空间里，内容只读";
const VIEWER = "你在这个空间里是只读成员";

describe("workspace rights", () => {
  // kind × stored role × noAccessAt → role, writable, reason
  const cases: [WorkspaceAccess, string, boolean, string | null][] = [
    [{ kind: "personal", role: null }, "owner", true, null],
    [{ kind: null, role: null }, "owner", true, null],
    [{ role: null }, "owner", true, null],
    [{ kind: "shared", role: null }, "editor", true, null],
    [{ kind: "shared", role: "owner" }, "owner", true, null],
    [{ kind: "shared", role: "editor" }, "editor", true, null],
    [{ kind: "shared", role: "viewer" }, "viewer", false, VIEWER],
    [{ kind: "shared", role: "admin" }, "editor", true, null],
    // A refusal stored `viewer` on a row still marked personal: the stored role still counts.
    [{ kind: "personal", role: "viewer" }, "owner", false, VIEWER],
    [{ kind: "personal", role: null, noAccessAt: 5 }, "owner", false, LOST],
    [{ kind: "shared", role: "editor", noAccessAt: 5 }, "editor", false, LOST],
    [{ kind: "shared", role: "viewer", noAccessAt: 5 }, "viewer", false, LOST],
    [{ kind: "shared", role: "owner", noAccessAt: 0 }, "owner", false, LOST],
  ];
  it.each(cases)("%o → %s, writable %s, %s", (workspace, role, writable, reason) => {
    expect(workspaceRole(workspace)).toBe(role);
    expect(isWorkspaceWritable(workspace)).toBe(writable);
    expect(readOnlyReason(workspace)).toBe(reason);
  });

  it("without a workspace everything is writable and nothing is said", () => {
    expect(isWorkspaceWritable(null)).toBe(true);
    expect(isWorkspaceWritable(undefined)).toBe(true);
    expect(readOnlyReason(null)).toBeNull();
  });
});
