import { describe, expect, it } from "vitest";
import { mergeSearchHits, type SearchHit } from "./searchHit";

const local = (blockId: string, updatedAt: number, text = `local ${blockId}`): SearchHit => ({ blockId, chatId: "n", workspaceId: "w", text, updatedAt, source: "local" });
const cloud = (blockId: string, updatedAt: number, text = `cloud ${blockId}`): SearchHit => ({ blockId, chatId: "n", text, updatedAt, source: "cloud" });
const shown = (hits: SearchHit[]) => hits.map((hit) => `${hit.blockId}:${hit.source}:${hit.text}`);

describe("mergeSearchHits", () => {
  it.each([
    ["nothing from either side", [], [], 20, []],
    ["local only", [local("a", 2), local("b", 1)], [], 20, ["a:local:local a", "b:local:local b"]],
    ["cloud only", [], [cloud("a", 1), cloud("b", 2)], 20, ["b:cloud:cloud b", "a:cloud:cloud a"]],
    ["a block found by both keeps the local text", [local("a", 5)], [cloud("a", 9)], 20, ["a:both:local a"]],
    ["interleaved by time", [local("a", 5), local("c", 1)], [cloud("b", 3), cloud("a", 5)], 20, ["a:both:local a", "b:cloud:cloud b", "c:local:local c"]],
    ["cut to the limit after sorting", [local("old", 1)], [cloud("new", 9), cloud("mid", 5)], 2, ["new:cloud:cloud new", "mid:cloud:cloud mid"]],
    ["a server duplicate of one block counts once", [], [cloud("a", 2), cloud("a", 2)], 20, ["a:cloud:cloud a"]],
  ])("%s", (_case, localHits, cloudHits, limit, expected) => {
    expect(shown(mergeSearchHits(localHits, cloudHits, limit))).toEqual(expected);
  });

  it("keeps the 20 newest of 20 local and 20 server hits on different blocks", () => {
    const localHits = Array.from({ length: 20 }, (_, i) => local(`l${i}`, i * 2));
    const cloudHits = Array.from({ length: 20 }, (_, i) => cloud(`c${i}`, i * 2 + 1));
    const merged = mergeSearchHits(localHits, cloudHits, 20);
    expect(merged.map((hit) => hit.updatedAt)).toEqual(Array.from({ length: 20 }, (_, i) => 39 - i));
  });
});
