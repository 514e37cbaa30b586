import { describe, expect, it } from "vitest";
import { decideRootBack, type LayoutBackState } from "./rootBackDecision";

const idle: LayoutBackState = {
  isConflictsOpen: false,
  isSettingsOpen: false,
  isAuthOpen: false,
  isWide: false,
  isAtHome: true,
  mobileTab: "list",
};

describe("the layout's back decision", () => {
  it.each<[string, Partial<LayoutBackState>, ReturnType<typeof decideRootBack>]>([
    ["everything open closes the conflict centre first", { isConflictsOpen: true, isSettingsOpen: true, isAuthOpen: true }, "close-conflicts"],
    ["settings before sign-in", { isSettingsOpen: true, isAuthOpen: true, mobileTab: "tree" }, "close-settings"],
    ["sign-in", { isAuthOpen: true }, "close-auth"],
    ["the tree tab of a narrow home page goes to the list", { mobileTab: "tree" }, "show-list"],
    ["the me tab too", { mobileTab: "me" }, "show-list"],
    ["the list tab is not consumed", {}, null],
    ["a wide window keeps its tab", { isWide: true, mobileTab: "tree" }, null],
    ["away from home the tab does not matter", { isAtHome: false, mobileTab: "me" }, null],
  ])("%s", (_case, change, expected) => {
    expect(decideRootBack({ ...idle, ...change })).toBe(expected);
  });
});
