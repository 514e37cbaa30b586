// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BOOT_IN_PROGRESS_KEY, READY_AT_KEY } from "../crash/bootFlags";
import { publishedCurrentWorkspaceId, publishedWorkspaceById, publishedWorkspaces, publishWorkspaces } from "../../navigation/workspaces/publishedWorkspaces";
import { registerWorkspacePublisher } from "../slots/publishedWorkspaces";
import { scriptedStartupStore, workspace, type ScriptedStore } from "../testing/scriptedStartupStore";
import { useApp } from "./appContext";
import { AppProvider, beginStartupLoad } from "./AppProvider";
import { StorageGate } from "./StorageGate";

function Status() {
  const app = useApp();
  return (
    <div>
      <p data-testid="status">{`${app.isReady ? "ready" : "starting"} · ${app.currentWorkspaceId ?? "none"}`}</p>
      <p data-testid="workspaces">{app.workspaces.map((item) => item.id).join(",")}</p>
      <button onClick={() => void app.refreshWorkspaces()}>refresh</button>
      <button onClick={() => app.setCurrentWorkspaceId("w2")}>pick w2</button>
      <button onClick={() => app.setCurrentWorkspaceId("w1")}>pick w1</button>
      <button onClick={() => void app.retryStorage()}>reload data</button>
    </div>
  );
}

function renderApp(store: ScriptedStore) {
  return render(
    <AppProvider store={store}>
      <StorageGate>
        <Status />
      </StorageGate>
    </AppProvider>,
  );
}

const flush = () => act(async () => {});
const status = () => screen.getByTestId("status").textContent;

const threeSpaces = { workspaces: [workspace("w1"), workspace("w2"), workspace("w3")], recentChat: { workspaceId: "w2" } };

beforeEach(() => {
  registerWorkspacePublisher(publishWorkspaces);
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("AppProvider start", () => {
  it.each([
    ["the recent note's workspace", threeSpaces, "w2"],
    ["the first workspace without a recent note", { ...threeSpaces, recentChat: null }, "w1"],
    ["none without workspaces", { workspaces: [], recentChat: null }, "none"],
  ])("becomes ready showing %s", async (_case, data, expected) => {
    localStorage.setItem(BOOT_IN_PROGRESS_KEY, "1");
    const store = scriptedStartupStore([data]);
    renderApp(store);
    expect(status()).toBe("starting · none");
    await flush();
    expect(status()).toBe(`ready · ${expected}`);
    expect(store.resetBootStage).toHaveBeenCalledWith();
    expect(localStorage.getItem(BOOT_IN_PROGRESS_KEY)).toBeNull();
    expect(Number(localStorage.getItem(READY_AT_KEY))).toBeGreaterThan(0);
    expect(publishedCurrentWorkspaceId()).toBe(expected === "none" ? null : expected);
  });

  it("shows the failure screen instead of the application, and still marks the start finished", async () => {
    localStorage.setItem(BOOT_IN_PROGRESS_KEY, "1");
    renderApp(scriptedStartupStore([{ fail: "数据库尚未打开" }]));
    await flush();
    expect(screen.queryByTestId("status")).toBeNull();
    expect(screen.getByText("title unknown")).toBeTruthy();
    expect(screen.getByText("打不开（数据库尚未打开）")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("初始化失败:", expect.any(Error));
    expect(localStorage.getItem(BOOT_IN_PROGRESS_KEY)).toBeNull();
  });
});

describe("AppProvider first load begun at the entry", () => {
  it("takes that load's result instead of loading again", async () => {
    const store = scriptedStartupStore([threeSpaces]);
    const firstLoad = beginStartupLoad(store);
    render(
      <AppProvider store={store} firstLoad={firstLoad}>
        <Status />
      </AppProvider>,
    );
    await flush();
    expect(status()).toBe("ready · w2");
    expect(store.loads).toBe(1);
    expect(store.resetBootStage).toHaveBeenCalledOnce();
  });

  it("reports its failure once mounted, and never as an unhandled rejection", async () => {
    const store = scriptedStartupStore([{ fail: "locked" }]);
    const firstLoad = beginStartupLoad(store);
    await Promise.resolve();
    render(
      <AppProvider store={store} firstLoad={firstLoad}>
        <StorageGate>
          <Status />
        </StorageGate>
      </AppProvider>,
    );
    await flush();
    expect(screen.getByText("打不开（locked）")).toBeTruthy();
  });
});

describe("AppProvider storage retry", () => {
  it("replaces the failure screen with the application after a successful retry, as attempt 2", async () => {
    const store = scriptedStartupStore([{ fail: "locked" }, threeSpaces]);
    renderApp(store);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    expect(screen.getByRole("button", { name: "正在重试…" })).toHaveProperty("disabled", true);
    await flush();
    expect(status()).toBe("ready · w2");
    expect(store.resetBootStage).toHaveBeenLastCalledWith({ retry: true });
    expect(store.getBootState().attempt).toBe(2);
    expect(store.reopenDatabase).toHaveBeenCalledOnce();
  });

  it("runs one retry at a time", async () => {
    const store = scriptedStartupStore([{ fail: "locked" }, threeSpaces]);
    let release!: () => void;
    vi.mocked(store.reopenDatabase).mockImplementation(() => new Promise((resolve) => (release = () => resolve(undefined))));
    renderApp(store);
    await flush();
    const retry = screen.getByRole("button", { name: "重试" });
    fireEvent.click(retry);
    fireEvent.click(retry);
    release();
    await flush();
    expect(store.reopenDatabase).toHaveBeenCalledOnce();
    expect(store.loads).toBe(2);
  });

  it("shows the new failure when the retry fails too", async () => {
    renderApp(scriptedStartupStore([{ fail: "first" }, { fail: "second" }]));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    await flush();
    expect(screen.getByText("打不开（second）")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("重试打开本地库失败:", expect.any(Error));
  });

  it.each([
    ["a busy store, until it opens", "busy", 5, 5],
    ["a timeout, three times at most", "timeout", 5, 3],
    ["an unknown failure, never", "unknown", 5, 0],
  ])("retries %s every 3 s", async (_case, code, failures, expectedRetries) => {
    vi.useFakeTimers();
    // The first load and the retries before the last fail.
    const outcomes = Array.from({ length: failures }, () => ({ fail: "stuck", code }));
    const store = scriptedStartupStore([...outcomes, threeSpaces]);
    renderApp(store);
    await flush();
    for (let tick = 0; tick < 8; tick += 1) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(3000);
      });
    }
    expect(store.reopenDatabase).toHaveBeenCalledTimes(expectedRetries);
  });
});

describe("AppProvider workspaces", () => {
  it("keeps the current workspace across a refresh while it is listed, else takes the first", async () => {
    const store = scriptedStartupStore([threeSpaces]);
    renderApp(store);
    await flush();
    fireEvent.click(screen.getByText("pick w2"));
    store.storedWorkspaces = [workspace("w3"), workspace("w2")];
    fireEvent.click(screen.getByText("refresh"));
    await flush();
    expect(status()).toBe("ready · w2");
    store.storedWorkspaces = [workspace("w3")];
    fireEvent.click(screen.getByText("refresh"));
    await flush();
    expect(status()).toBe("ready · w3");
    expect(screen.getByTestId("workspaces").textContent).toBe("w3");
  });

  it("shows workspace writes made elsewhere at once, and publishes the current workspace", async () => {
    const store = scriptedStartupStore([threeSpaces]);
    renderApp(store);
    await flush();
    act(() => store.writeWorkspaces([workspace("w4"), workspace("w2")]));
    expect(screen.getByTestId("workspaces").textContent).toBe("w4,w2");
    expect(status()).toBe("ready · w2");
    expect(publishedWorkspaces().map((item) => item.id)).toEqual(["w4", "w2"]);
    expect(publishedWorkspaceById("w1")).toBeNull();
    expect(publishedWorkspaceById("w2")?.id).toBe("w2");
    fireEvent.click(screen.getByText("pick w1"));
    expect(publishedCurrentWorkspaceId()).toBe("w1");
  });

  it("keeps the current workspace through a reload of the data while listed, else the recent note's", async () => {
    const store = scriptedStartupStore([
      threeSpaces,
      { workspaces: [workspace("w1"), workspace("w3")], recentChat: { workspaceId: "w3" } },
      { workspaces: [workspace("w2"), workspace("w3")], recentChat: { workspaceId: "w3" } },
    ]);
    renderApp(store);
    await flush();
    fireEvent.click(screen.getByText("pick w1"));
    fireEvent.click(screen.getByText("reload data"));
    await flush();
    expect(status()).toBe("ready · w1");
    fireEvent.click(screen.getByText("reload data"));
    await flush();
    expect(status()).toBe("ready · w3");
  });
});
