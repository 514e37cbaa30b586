import { describe, expect, it } from "vitest";
import { automaticTitle } from "./automaticTitle";
import { formatClipDuration, voiceMarker } from "./voiceMarker";
import { segmentsToText, splitEditAudio, splitVoiceMarkers } from "./voiceMarkers";

describe("voice markers", () => {
  it.each([
    [0, "0:00"],
    [12.9, "0:12"],
    [-1, "0:00"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3723, "1:02:03"],
  ])("%d seconds is the clip length %s", (seconds, text) => {
    expect(formatClipDuration(seconds)).toBe(text);
  });

  const a = { audioId: "a", duration: 12 };
  const b = { audioId: "b", duration: 75 };

  it("turns markers into their clips and keeps the text around them", () => {
    expect(splitVoiceMarkers(`前 ${voiceMarker(12)} 中 ${voiceMarker(75)} 后`, [a, b])).toEqual([
      { type: "text", text: "前 " },
      { type: "audio", audioId: "a", duration: 12 },
      { type: "text", text: " 中 " },
      { type: "audio", audioId: "b", duration: 75 },
      { type: "text", text: " 后" },
    ]);
  });

  it("gives the remaining marker its own clip after the other marker was deleted", () => {
    expect(splitVoiceMarkers(voiceMarker(75), [a, b])).toEqual([{ type: "audio", audioId: "b", duration: 75 }]);
  });

  it("keeps a marker no clip is left for as text", () => {
    expect(splitVoiceMarkers(`${voiceMarker(12)}${voiceMarker(12)}`, [a])).toEqual([
      { type: "audio", audioId: "a", duration: 12 },
      { type: "text", text: "🎙 0:12" },
    ]);
  });

  it("reads an hour-long marker whole", () => {
    const long = { audioId: "h", duration: 3723 };
    expect(splitVoiceMarkers(voiceMarker(3723), [long])).toEqual([{ type: "audio", audioId: "h", duration: 3723 }]);
  });

  it("joins segments back, images leaving nothing", () => {
    expect(
      segmentsToText([
        { type: "image", sha256: "x" },
        { type: "text", text: "看 " },
        { type: "audio", audioId: "a", duration: 12 },
      ]),
    ).toBe("看 🎙 0:12");
  });

  it("lists an edited message's clips in order with their segments", () => {
    const transcribed = { type: "audio" as const, audioId: "a", duration: 12, transcript: "你好" };
    const split = splitEditAudio([{ type: "text", text: "x" }, transcribed, { type: "audio", audioId: "b", duration: 75 }]);
    expect(split.audioInsertions).toEqual([a, b]);
    expect(split.audioSegments.get("a")).toBe(transcribed);
  });
});

describe("automaticTitle", () => {
  it.each([
    ["短标题", "短标题"],
    ["一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十"],
    ["一二三四五六七八九十一二三四五六七八九十一二三四五", "一二三四五六七八九十一二三四五六七八九十…"],
    // The 20th unit is the first half of an emoji: the emoji goes whole.
    ["一二三四五六七八九十一二三四五六七八九😀尾", "一二三四五六七八九十一二三四五六七八九…"],
  ])("%s", (text, title) => {
    expect(automaticTitle(text)).toBe(title);
  });
});
