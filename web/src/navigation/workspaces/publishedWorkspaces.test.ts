import { afterEach, describe, expect, it } from "vitest";
import { openTestPage, type TestPage } from "../../testing/testPage";

type PlaceModule = typeof import("../../shell/slots/publishedWorkspaces");
type CopyModule = typeof import("./publishedWorkspaces");

const pages: TestPage[] = [];
afterEach(async () => {
  await Promise.all(pages.splice(0).map((page) => page.close()));
});

describe("the published workspaces", () => {
  it("take what the shell publishes once the page is wired, each page its own", async () => {
    const [first, second] = [await openTestPage(), await openTestPage()];
    pages.push(first, second);
    const place = await first.load<PlaceModule>("shell/slots/publishedWorkspaces");
    place.publishShellWorkspaces("w2", [
      { id: "w1", name: "一" },
      { id: "w2", name: "二", kind: "shared", role: "viewer" },
    ]);

    const copy = await first.load<CopyModule>("navigation/workspaces/publishedWorkspaces");
    expect(copy.publishedCurrentWorkspaceId()).toBe("w2");
    expect(copy.publishedWorkspaces().map((workspace) => workspace.id)).toEqual(["w1", "w2"]);
    expect(copy.publishedWorkspaceById("w2")?.role).toBe("viewer");
    expect(copy.publishedWorkspaceById("w3")).toBeNull();

    const other = await second.load<CopyModule>("navigation/workspaces/publishedWorkspaces");
    expect([other.publishedCurrentWorkspaceId(), other.publishedWorkspaces()]).toEqual([null, []]);
  });
});
