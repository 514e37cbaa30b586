import { afterEach, describe, expect, it, vi } from "vitest";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";
import { lastRequestSeq, requestsSince } from "../../testing/requestLog";
import { openSyncDevice } from "../../testing/syncDevice";
import { indexOnDevice, indexOnServer } from "./testing/searchFixtures";

type SearchModule = typeof import("./searchBlocks");

const sync = setupSyncTestServer();
let count = 0;

afterEach(() => {
  vi.unstubAllGlobals();
});

async function person(signedIn = true) {
  const account = await sync.server.createUser(`searcher_${++count}`);
  const device = sync.track(await openSyncDevice(sync.server, signedIn ? { account } : {}));
  return { account, device, search: (await device.load<SearchModule>("navigation/search/searchBlocks")).searchBlocks };
}

const shown = (hits: { blockId: string; source: string; text: string }[]) => hits.map((hit) => `${hit.blockId}:${hit.source}:${hit.text}`);

async function searchRequests(since: number) {
  return (await requestsSince(sync.server, since)).filter((request) => request.path === "/v3/search");
}

describe("searchBlocks against the sync server", () => {
  it("merges local and server hits, a block found by both listed once with its local text", async () => {
    const { account, device, search } = await person();
    await indexOnDevice(device, [
      { id: "b-both", chatId: "n1", text: "周三会议：本机的文字", updatedAt: 3_000 },
      { id: "b-local", chatId: "n1", text: "只有本机的会议", updatedAt: 1_000 },
    ]);
    await indexOnServer(sync.server, account, "n1", [{ blockId: "b-both", text: "周三会议：服务端的文字", updatedAt: 3_000 }]);
    await indexOnServer(sync.server, account, "n2", [{ blockId: "b-cloud", text: "另一台设备上的会议记录", updatedAt: 2_000 }]);
    const since = await lastRequestSeq(sync.server);

    const answer = await search("  会议 ");

    expect(answer.localOnly).toBe(false);
    expect(shown(answer.hits)).toEqual(["b-both:both:周三会议：本机的文字", "b-cloud:cloud:另一台设备上的会议记录", "b-local:local:只有本机的会议"]);
    const [request, ...more] = await searchRequests(since);
    expect(more).toEqual([]);
    expect(new URLSearchParams(request.query)).toEqual(new URLSearchParams({ q: "会议", limit: "20" }));
    expect(request.deviceId).toBe(device.deviceId);
    expect(request.authorized).toBe(true);
  });

  it("lists server hits when nothing is found locally", async () => {
    const { account, search } = await person();
    await indexOnServer(sync.server, account, "n-far", [
      { blockId: "b1", text: "Quarterly REPORT draft", updatedAt: 1_000 },
      { blockId: "b2", text: "report 100% done", updatedAt: 2_000 },
    ]);
    const answer = await search("report");
    expect(answer).toEqual({
      localOnly: false,
      hits: [
        { blockId: "b2", chatId: "n-far", text: "report 100% done", updatedAt: 2_000, source: "cloud" },
        { blockId: "b1", chatId: "n-far", text: "Quarterly REPORT draft", updatedAt: 1_000, source: "cloud" },
      ],
    });
    expect(shown((await search("100%")).hits)).toEqual(["b2:cloud:report 100% done"]);
  });

  it("shows the 20 newest of 20 local and 20 server hits", async () => {
    const { account, device, search } = await person();
    await indexOnDevice(
      device,
      Array.from({ length: 20 }, (_, i) => ({ id: `local-${i}`, chatId: "n1", text: `计划 ${i}`, updatedAt: 10_000 + i * 2 })),
    );
    await indexOnServer(
      sync.server,
      account,
      "n2",
      Array.from({ length: 20 }, (_, i) => ({ blockId: `cloud-${i}`, text: `计划 ${i}`, updatedAt: 10_001 + i * 2 })),
    );
    const { hits } = await search("计划");
    expect(hits.map((hit) => hit.updatedAt)).toEqual(Array.from({ length: 20 }, (_, i) => 10_039 - i));
    expect(new Set(hits.map((hit) => hit.source))).toEqual(new Set(["local", "cloud"]));
  });

  it.each([
    ["a 500", { kind: "status", status: 500 }],
    ["a dropped connection", { kind: "drop" }],
    ["an answer without hits", { kind: "raw", status: 200, body: "{}" }],
    ["hits without their fields", { kind: "raw", status: 200, body: JSON.stringify({ hits: [{ snippet: "会议" }, { blockId: "x" }, null] }) }],
    ["an answer that is no JSON", { kind: "raw", status: 200, body: "<html>", contentType: "text/html" }],
  ])("counts %s from the server as no server hits", async (_case, fault) => {
    const { account, device, search } = await person();
    await indexOnDevice(device, [{ id: "b-local", chatId: "n1", text: "本机的会议", updatedAt: 1_000 }]);
    await indexOnServer(sync.server, account, "n2", [{ blockId: "b-cloud", text: "服务端的会议", updatedAt: 2_000 }]);
    await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/search", ...fault });
    expect(await search("会议")).toEqual({ localOnly: false, hits: [{ blockId: "b-local", chatId: "n1", workspaceId: "w1", text: "本机的会议", updatedAt: 1_000, source: "local" }] });
  });

  it.each([
    ["signed out", false, true],
    ["signed in but offline", true, false],
  ])("%s, searches locally only and sends nothing", async (_case, signedIn, online) => {
    const { device, search } = await person(signedIn);
    vi.stubGlobal("navigator", { onLine: online });
    await indexOnDevice(device, [{ id: "b-local", chatId: "n1", text: "本机的会议", updatedAt: 1_000 }]);
    const since = await lastRequestSeq(sync.server);
    expect(shown((await search("会议")).hits)).toEqual(["b-local:local:本机的会议"]);
    expect((await search("会议")).localOnly).toBe(true);
    expect(await requestsSince(sync.server, since)).toEqual([]);
  });

  it("answers nothing for a blank query, asking neither side", async () => {
    const { device, search } = await person();
    const since = await lastRequestSeq(sync.server);
    const calls = device.page.transport.calls.length;
    expect(await search(" \t ")).toEqual({ hits: [], localOnly: false });
    expect(device.page.transport.calls.length).toBe(calls);
    expect(await requestsSince(sync.server, since)).toEqual([]);
  });

  it("still lists the server's hits when the local store fails", async () => {
    const { account, device, search } = await person();
    await indexOnServer(sync.server, account, "n2", [{ blockId: "b-cloud", text: "服务端的会议", updatedAt: 2_000 }]);
    device.page.transport.failWhen((call) => String(call.args.sql).includes("b.text LIKE ?"), "disk I/O error");
    expect(shown((await search("会议")).hits)).toEqual(["b-cloud:cloud:服务端的会议"]);
  });
});
