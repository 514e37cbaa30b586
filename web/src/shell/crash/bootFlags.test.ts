// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { BOOT_IN_PROGRESS_KEY, markBootFinished } from "./bootFlags";
import { isSafeMode, runStartChecks } from "./safeMode";

// Its own file: leaving the page cannot be undone within one page.
describe("a start cut off by leaving the page", () => {
  it("stays unfinished when its load fails as the page unloads, so the next start is safe", () => {
    localStorage.clear();
    sessionStorage.clear();
    runStartChecks();
    window.dispatchEvent(new Event("beforeunload"));
    markBootFinished();
    expect(localStorage.getItem(BOOT_IN_PROGRESS_KEY)).not.toBeNull();
    runStartChecks();
    expect(isSafeMode()).toBe(true);
  });
});
