// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppTree } from "./AppTree";
import { runBackAction } from "./back/backStack";
import { AppErrorBoundary } from "./crash/AppErrorBoundary";
import { enterSafeMode } from "./crash/safeMode";
import { LAST_CHAT_KEY } from "../notePage/lastChat";
import { installMediaQueries, type MediaQueryControl } from "./testing/mediaQueries";
import { scriptedStartupStore, workspace, type ScriptedStore } from "./testing/scriptedStartupStore";
import { WIDE_LAYOUT_QUERY } from "./useMediaQuery";

// The note page's code (documents, markdown, highlighting) takes a while to load under the test runner.
const NOTE_PAGE_LOAD_MS = 10_000;

const data = { workspaces: [workspace("w1", "桌面 · ab12"), workspace("w2")], recentChat: { workspaceId: "w1" } };

let media: MediaQueryControl;
function back(fragment = "#/") {
  let result: string | undefined;
  act(() => {
    result = runBackAction(fragment);
  });
  return result;
}

async function start(store: ScriptedStore = scriptedStartupStore([data]), { isWide = true } = {}) {
  media = installMediaQueries({ [WIDE_LAYOUT_QUERY]: isWide });
  render(
    <AppErrorBoundary>
      <AppTree store={store} />
    </AppErrorBoundary>,
  );
  await act(async () => {});
  return store;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  window.location.hash = "#/";
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  media.restore();
  vi.restoreAllMocks();
});

describe("the application tree", () => {
  it("shows the boot splash, then the home route with the sidebar on a wide window", async () => {
    const store = scriptedStartupStore([data]);
    let release!: () => void;
    const load = store.loadStartupData;
    store.loadStartupData = () => new Promise((resolve) => (release = () => resolve(load())));
    media = installMediaQueries({ [WIDE_LAYOUT_QUERY]: true });
    render(<AppTree store={store} />);
    expect(screen.getByTestId("boot-splash")).toBeTruthy();
    expect(screen.getByText("stage boot")).toBeTruthy();
    await act(async () => release());
    expect(await screen.findByTestId("home-page")).toBeTruthy();
    expect(screen.getByTestId("sidebar").textContent).toContain("桌面 · ab12");
    expect(screen.queryByTestId("boot-splash")).toBeNull();
  });

  it("routes #/chat/<id> to the note page and remembers the note", async () => {
    window.location.hash = "#/chat/n7";
    await start();
    const page = await screen.findByTestId("chat-page", {}, { timeout: NOTE_PAGE_LOAD_MS });
    expect(page.getAttribute("data-chat-id")).toBe("n7");
    expect(localStorage.getItem(LAST_CHAT_KEY)).toBe("n7");
  });

  it("leads an unknown path home", async () => {
    window.location.hash = "#/nowhere";
    await start();
    expect(await screen.findByTestId("home-page")).toBeTruthy();
    expect(window.location.hash).toBe("#/");
  });

  it.each([
    ["a note of the current workspace is reopened", { workspaceId: "w1" }, false, "chat-page"],
    ["a note of another workspace is not", { workspaceId: "w2" }, false, "home-page"],
    ["safe mode skips it", { workspaceId: "w1" }, true, "home-page"],
  ])("last note: %s", async (_case, note, isSafe, expected) => {
    localStorage.setItem(LAST_CHAT_KEY, "n1");
    if (isSafe) enterSafeMode();
    const store = scriptedStartupStore([data]);
    store.notes.set("n1", { id: "n1", ...note });
    await start(store);
    expect(await screen.findByTestId(expected, {}, { timeout: NOTE_PAGE_LOAD_MS })).toBeTruthy();
    expect(screen.queryByText("安全模式：已跳过恢复上次打开的笔记") !== null).toBe(isSafe);
  });

  it("gives the narrow home page tabs, and a back action returns from the tree tab to the list, then exits", async () => {
    await start(undefined, { isWide: false });
    await screen.findByTestId("home-page");
    expect(screen.queryByTestId("sidebar")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "树形" }));
    expect(screen.getByRole("button", { name: "树形" }).getAttribute("aria-current")).toBe("page");
    let result: string | undefined;
    act(() => {
      result = window.__tarnwickBackAction?.("#/");
    });
    expect(result).toBe("consumed");
    expect(screen.getByRole("button", { name: "列表" }).getAttribute("aria-current")).toBe("page");
    expect(back()).toBe("exit");
  });

  it("closes the settings opened with Ctrl+, before anything else on back", async () => {
    await start(undefined, { isWide: false });
    await screen.findByTestId("home-page");
    fireEvent.click(screen.getByRole("button", { name: "我" }));
    const shortcut = new KeyboardEvent("keydown", { key: ",", ctrlKey: true, cancelable: true });
    act(() => {
      window.dispatchEvent(shortcut);
    });
    expect(shortcut.defaultPrevented).toBe(true);
    expect(back()).toBe("consumed");
    expect(screen.getByRole("button", { name: "我" }).getAttribute("aria-current")).toBe("page");
    expect(back()).toBe("consumed");
    expect(back()).toBe("exit");
  });

  it("shows the crash screen when the page fails while drawing", async () => {
    await start();
    const home = await screen.findByTestId("home-page");
    // A node the page owns disappears underneath it; the next change of page cannot be drawn.
    home.remove();
    await act(async () => {
      window.location.hash = "#/chat/n2";
      window.dispatchEvent(new HashChangeEvent("hashchange"));
    });
    expect(await screen.findByText("界面出错了")).toBeTruthy();
  });
});
