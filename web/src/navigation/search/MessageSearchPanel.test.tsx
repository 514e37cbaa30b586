// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatRecord } from "../../store/records";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";
import { lastRequestSeq, requestsSince } from "../../testing/requestLog";
import { openSyncDevice, type SyncDevice } from "../../testing/syncDevice";
import { indexOnDevice, indexOnServer } from "./testing/searchFixtures";

type PanelModule = typeof import("./MessageSearchPanel");

// Only the panel's wait is faked: the store, the HTTP client and the
// server's own delays run in real time.
const realSetTimeout = globalThis.setTimeout;
const realSleep = (ms: number) => new Promise((resolve) => realSetTimeout(resolve, ms));

const sync = setupSyncTestServer();
let count = 0;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const note = (id: string, title: string) => ({ id, title }) as ChatRecord;
const NOTES = [note("n1", "周会"), note("n2", "读书笔记")];

// A device whose index holds a local block in n1, one in a note of another
// workspace (n-other), and a server block in n2.
async function searchingDevice(signedIn = true) {
  const account = await sync.server.createUser(`panel_${++count}`);
  const device = sync.track(await openSyncDevice(sync.server, signedIn ? { account } : {}));
  await indexOnDevice(device, [
    { id: "b-local", chatId: "n1", text: `会议 ${"长".repeat(120)}`, updatedAt: 3_000 },
    { id: "b-other", chatId: "n-other", workspaceId: "w2", text: "另一个空间的会议", updatedAt: 1_000 },
  ]);
  await indexOnServer(sync.server, account, "n2", [{ blockId: "b-cloud", text: "云端的会议", updatedAt: 2_000 }]);
  await indexOnServer(sync.server, account, "n1", [{ blockId: "b-local", text: "会议（服务端摘要）", updatedAt: 3_000 }]);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const { MessageSearchPanel } = await device.load<PanelModule>("navigation/search/MessageSearchPanel");
  const onSelect = vi.fn();
  const typedAt = { current: null as number | null };
  const view = render(<MessageSearchPanel keyword="" notes={NOTES} onSelect={onSelect} />);
  const type = (keyword: string) => view.rerender(<MessageSearchPanel keyword={keyword} notes={NOTES} onSelect={onSelect} />);
  // As the notes panel's box types: the keystroke's time, then the redraw that reaches the panel `lateMs` later.
  const typeInBox = (keyword: string, lateMs: number) => {
    typedAt.current = performance.now() - lateMs;
    view.rerender(<MessageSearchPanel keyword={keyword} typedAt={typedAt} notes={NOTES} onSelect={onSelect} />);
  };
  return { device, onSelect, type, typeInBox };
}

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

// Lets real time pass (store and server answers) until `condition` holds.
async function until(condition: () => boolean, what: string) {
  for (let tries = 0; tries < 500; tries++) {
    if (condition()) return;
    await act(() => realSleep(10));
  }
  throw new Error(`never: ${what}\n${document.body.textContent}`);
}

const panelText = () => screen.queryByTestId("message-search")?.textContent ?? "";
const hitTexts = () => screen.queryAllByTestId("message-search-hit").map((hit) => hit.textContent);
const localSearches = (device: SyncDevice) => device.page.transport.statements().filter((sql) => sql.includes("b.text LIKE ?")).length;

describe("MessageSearchPanel", () => {
  it("searches 300 ms after the last change, once, and lists the merged hits", async () => {
    const { device, onSelect, type } = await searchingDevice();
    const since = await lastRequestSeq(sync.server);
    type("会");
    await wait(200);
    type("会议");
    await wait(299);
    expect(localSearches(device)).toBe(0);
    expect(screen.queryByTestId("message-search")).toBeNull();
    await wait(1);
    await until(() => hitTexts().length === 3, "three hits");

    expect(panelText()).toContain("消息命中");
    expect(panelText()).not.toContain("搜索中…");
    expect(hitTexts()).toEqual([`周会本机 + 云端会议 ${"长".repeat(97)}`, "读书笔记云端云端的会议", "（未知笔记）仅本机另一个空间的会议"]);
    expect(localSearches(device)).toBe(1);
    const searches = (await requestsSince(sync.server, since)).filter((request) => request.path === "/v3/search");
    expect(searches.map((request) => new URLSearchParams(request.query).get("q"))).toEqual(["会议"]);

    fireEvent.click(screen.getAllByTestId("message-search-hit")[1]);
    expect(onSelect).toHaveBeenCalledWith("n2");
  });

  it("counts the 300 ms from the keystroke when the box tells its time, not from the redraw that follows", async () => {
    const { device, typeInBox } = await searchingDevice();
    // Typed 150 ms before the panel saw it: 150 ms more to wait, far short of another 300.
    typeInBox("会议", 150);
    await wait(100);
    expect(localSearches(device)).toBe(0);
    await wait(60);
    await until(() => hitTexts().length === 3, "three hits");
    expect(localSearches(device)).toBe(1);
  });

  it("shows 搜索中… while the server answers, then drops an answer for a keyword already changed", async () => {
    const { type } = await searchingDevice();
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/search", kind: "delay", ms: 1_500 });
    type("会议");
    await wait(300);
    await until(() => panelText().includes("搜索中…"), "the searching header");

    type("云端");
    await wait(300);
    await until(() => hitTexts().length === 1 && !panelText().includes("搜索中…"), "the second keyword's hit");
    expect(hitTexts()).toEqual(["读书笔记云端云端的会议"]);
    // The first search's late answer arrives and changes nothing.
    await act(() => realSleep(1_700));
    expect(hitTexts()).toEqual(["读书笔记云端云端的会议"]);
  });

  it("asks for frames while a search runs and for none once its answer is drawn", async () => {
    const { type } = await searchingDevice();
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/search", kind: "delay", ms: 300 });
    const frames = vi.spyOn(window, "requestAnimationFrame");
    type("会议");
    await wait(300);
    await until(() => panelText().includes("搜索中…") && frames.mock.calls.length >= 3, "frames asked for while searching");

    await until(() => hitTexts().length === 3 && !panelText().includes("搜索中…"), "the hits");
    frames.mockClear();
    await act(() => realSleep(100));
    expect(frames).not.toHaveBeenCalled();
  });

  it("says when nothing matched, and forgets the hits for a blank keyword", async () => {
    const { device, type } = await searchingDevice();
    type("没有这个词");
    await wait(300);
    await until(() => panelText().includes("没有匹配的消息"), "the empty answer");
    expect(hitTexts()).toEqual([]);

    type("云端");
    await wait(300);
    await until(() => hitTexts().length === 1, "a hit");
    type("  ");
    expect(screen.queryByTestId("message-search")).toBeNull();
    const before = localSearches(device);
    type("云端");
    expect(screen.queryByTestId("message-search")).toBeNull();
    await wait(300);
    await until(() => hitTexts().length === 1, "the hit again");
    expect(localSearches(device)).toBe(before + 1);
  });

  it.each([
    ["signed out", false, true],
    ["offline", true, false],
  ])("%s, says 仅本机 and lists only local hits", async (_case, signedIn, online) => {
    const { type } = await searchingDevice(signedIn);
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
    const since = await lastRequestSeq(sync.server);
    type("会议");
    await wait(300);
    await until(() => hitTexts().length === 2, "the local hits");
    expect(panelText()).toMatch(/^仅本机/);
    expect(hitTexts()).toEqual([`周会仅本机会议 ${"长".repeat(97)}`, "（未知笔记）仅本机另一个空间的会议"]);
    expect(await requestsSince(sync.server, since)).toEqual([]);
  });

  it("shows no hits when both sides fail", async () => {
    const { device, type } = await searchingDevice();
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/search", kind: "status", status: 500 });
    device.page.transport.failWhen((call) => String(call.args.sql).includes("b.text LIKE ?"), "disk I/O error");
    type("会议");
    await wait(300);
    await until(() => panelText().includes("没有匹配的消息"), "the empty answer");
  });
});
