import { describe, expect, it } from "vitest";
import { writeFragmentedMp4Duration } from "./mp4Duration";

// Builders of MP4 boxes, so a test reads as the file it makes.
const u32 = (value: number) => [(value >>> 24) & 255, (value >>> 16) & 255, (value >>> 8) & 255, value & 255];
const u64 = (value: number) => [...u32(Math.floor(value / 2 ** 32)), ...u32(value >>> 0)];
const box = (type: string, ...parts: number[][]) => {
  const body = parts.flat();
  return [...u32(8 + body.length), ...[...type].map((char) => char.charCodeAt(0)), ...body];
};
const full = (version: number, flags: number) => [version, (flags >>> 16) & 255, (flags >>> 8) & 255, flags & 255];

const MOVIE_TIMESCALE = 1000;
const AUDIO_TIMESCALE = 44100;

const mvhd = (version: 0 | 1) =>
  version === 1
    ? box("mvhd", full(1, 0), u64(0), u64(0), u32(MOVIE_TIMESCALE), u64(0), new Array(80).fill(0))
    : box("mvhd", full(0, 0), u32(0), u32(0), u32(MOVIE_TIMESCALE), u32(0), new Array(80).fill(0));
const mehd = (version: 0 | 1) => box("mehd", full(version, 0), version === 1 ? u64(0) : u32(0));
const trak = box(
  "trak",
  box("tkhd", full(0, 3), u32(0), u32(0), u32(1), new Array(68).fill(0)),
  box("mdia", box("mdhd", full(0, 0), u32(0), u32(0), u32(AUDIO_TIMESCALE), u32(0), u32(0))),
);
const trex = (defaultDuration: number) => box("trex", full(0, 0), u32(1), u32(1), u32(defaultDuration), u32(0), u32(0));
const moov = (version: 0 | 1, defaultDuration = 1024, withMehd = true) =>
  box("moov", mvhd(version), trak, box("mvex", ...(withMehd ? [mehd(version)] : []), trex(defaultDuration)));

/** A fragment of `durations` samples (explicit durations), or `count` samples of the default duration. */
const fragment = (samples: { durations?: number[]; count?: number; tfhdDuration?: number; decodeTime?: number }) => {
  const count = samples.durations?.length ?? samples.count ?? 0;
  const tfhd =
    samples.tfhdDuration === undefined ? box("tfhd", full(0, 0), u32(1)) : box("tfhd", full(0, 0x08), u32(1), u32(samples.tfhdDuration));
  const trun = samples.durations
    ? box("trun", full(0, 0x100 | 0x200), u32(count), ...samples.durations.map((duration) => [...u32(duration), ...u32(4)]))
    : box("trun", full(0, 0x200), u32(count), ...new Array(count).fill(u32(4)));
  const tfdt = samples.decodeTime === undefined ? [] : box("tfdt", full(1, 0), u64(samples.decodeTime));
  return [...box("moof", box("mfhd", full(0, 0), u32(1)), box("traf", tfhd, tfdt, trun)), ...box("mdat", new Array(count * 4).fill(7))];
};
const ftyp = box("ftyp", [..."iso6"].map((char) => char.charCodeAt(0)), u32(0));
const file = (...parts: number[][]) => new Uint8Array(parts.flat());

/** The durations `mvhd` and `mehd` state, in movie ticks. */
function statedTicks(bytes: Uint8Array): { mvhd: number; mehd: number | null } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const find = (type: string) => {
    for (let at = 0; at + 8 <= bytes.length; at += 1) {
      if (String.fromCharCode(...bytes.subarray(at + 4, at + 8)) === type) return at + 8;
    }
    return -1;
  };
  const read = (at: number, isWide: boolean) => (isWide ? Number(view.getBigUint64(at)) : view.getUint32(at));
  const movie = find("mvhd");
  const isWide = bytes[movie] === 1;
  const extendsAt = find("mehd");
  return {
    mvhd: read(movie + 4 + (isWide ? 20 : 12), isWide),
    mehd: extendsAt < 0 ? null : read(extendsAt + 4, bytes[extendsAt] === 1),
  };
}

describe("writeFragmentedMp4Duration", () => {
  it.each([
    {
      name: "explicit sample durations over several fragments",
      bytes: file(ftyp, moov(0), fragment({ durations: [44100, 44100] }), fragment({ durations: [22050] })),
      seconds: 2.5,
    },
    {
      name: "the track's default sample duration",
      bytes: file(ftyp, moov(0, 4410), fragment({ count: 30 }), fragment({ count: 20 })),
      seconds: 5,
    },
    {
      name: "a fragment's own default duration",
      bytes: file(ftyp, moov(0), fragment({ count: 10, tfhdDuration: 8820 })),
      seconds: 2,
    },
    {
      name: "decode times that place the last fragment",
      bytes: file(ftyp, moov(1), fragment({ count: 1, decodeTime: 0 }), fragment({ durations: [44100], decodeTime: 4 * 44100 })),
      seconds: 5,
    },
    {
      name: "no fragments: the wall-clock length",
      bytes: file(ftyp, moov(0)),
      seconds: 3.21,
    },
    {
      name: "a cut file: its whole fragments",
      bytes: file(ftyp, moov(0), fragment({ durations: [44100, 44100] }), fragment({ durations: [44100] }).slice(0, 40)),
      seconds: 2,
    },
    {
      name: "a run that claims more samples than it holds: the wall-clock length",
      bytes: file(ftyp, moov(0), box("moof", box("traf", box("tfhd", full(0, 0), u32(1)), box("trun", full(0, 0x100), u32(5), u32(44100))))),
      seconds: 3.21,
    },
  ])("states the length from $name", ({ bytes, seconds }) => {
    const fixed = writeFragmentedMp4Duration(bytes, 3.21);
    expect(statedTicks(fixed)).toEqual({ mvhd: Math.round(seconds * MOVIE_TIMESCALE), mehd: Math.round(seconds * MOVIE_TIMESCALE) });
    expect(fixed.length).toBe(bytes.length);
    expect(statedTicks(bytes).mvhd).toBe(0);
  });

  it("writes mvhd alone when the file has no mehd", () => {
    const fixed = writeFragmentedMp4Duration(file(ftyp, moov(0, 1024, false), fragment({ count: 1 })), 9);
    expect(statedTicks(fixed)).toEqual({ mvhd: Math.round((1024 / AUDIO_TIMESCALE) * MOVIE_TIMESCALE), mehd: null });
  });

  it.each([
    ["a WebM file", new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81, 0x01])],
    ["an empty file", new Uint8Array(0)],
    ["an MP4 without a movie header", file(ftyp, box("moov", trak))],
  ])("leaves %s unchanged", (_name, bytes) => {
    expect(writeFragmentedMp4Duration(bytes, 5)).toBe(bytes);
  });
});
