// The length of a fragmented MP4 recording, written into its header.
//
// WebKitGTK 2.50.6's MediaRecorder (GStreamer's fragmented MP4 muxer) writes
// the movie header (`mvhd`) and the movie-extends header (`mehd`) with
// length 0, since it cannot know the length when it writes them first. The
// web view then reports about 1 s for the fresh clip and clamps every seek
// to it. Writing the real length into both fixes the duration and seeking.
// Delete once the engine's recordings state their length (check: record
// 5 s, reload, and `audio.duration` reads about 5).

interface Box {
  type: string;
  /** Offset of the box's first byte. */
  start: number;
  /** Offset of its payload (after size and type, and a large size). */
  body: number;
  end: number;
}

const CONTAINERS = new Set(["moov", "trak", "mdia", "mvex", "moof", "traf"]);

/** The boxes directly inside `[start, end)`; stops at the first that does not fit. */
function childBoxes(view: DataView, start: number, end: number): Box[] {
  const boxes: Box[] = [];
  let at = start;
  while (at + 8 <= end) {
    let size = view.getUint32(at);
    let body = at + 8;
    if (size === 1) {
      if (at + 16 > end) break;
      size = Number(view.getBigUint64(at + 8));
      body = at + 16;
    } else if (size === 0) {
      size = end - at;
    }
    if (size < body - at || at + size > end) break;
    const type = String.fromCharCode(view.getUint8(at + 4), view.getUint8(at + 5), view.getUint8(at + 6), view.getUint8(at + 7));
    boxes.push({ type, start: at, body, end: at + size });
    at += size;
  }
  return boxes;
}

/** Every box at any depth of the containers this file cares about, in file order. */
function allBoxes(view: DataView): Box[] {
  const found: Box[] = [];
  const walk = (start: number, end: number) => {
    for (const box of childBoxes(view, start, end)) {
      found.push(box);
      if (CONTAINERS.has(box.type)) walk(box.body, box.end);
    }
  };
  walk(0, view.byteLength);
  return found;
}

const inside = (outer: Box, inner: Box) => inner.start >= outer.body && inner.end <= outer.end;

/** A full box's version and the offset after its version and flags. */
function fullBox(view: DataView, box: Box): { version: number; flags: number; fields: number } {
  return { version: view.getUint8(box.body), flags: view.getUint32(box.body) & 0xffffff, fields: box.body + 4 };
}

/** Reads a 32-bit or 64-bit field, by the box's version. */
function readSized(view: DataView, at: number, isWide: boolean): number {
  return isWide ? Number(view.getBigUint64(at)) : view.getUint32(at);
}

function writeSized(view: DataView, at: number, isWide: boolean, value: number): void {
  if (isWide) view.setBigUint64(at, BigInt(value));
  else view.setUint32(at, Math.min(value, 0xffffffff));
}

/** The movie's timescale from `mvhd`, and where its duration field lies. */
function movieHeader(view: DataView, mvhd: Box): { timescale: number; durationAt: number; isWide: boolean } {
  const { version, fields } = fullBox(view, mvhd);
  const isWide = version === 1;
  const timescaleAt = fields + (isWide ? 16 : 8);
  return { timescale: view.getUint32(timescaleAt), durationAt: timescaleAt + 4, isWide };
}

/**
 * The media's own length in seconds: for each track, the end of its last
 * fragment (its decode time plus the durations of its samples) over the
 * track's timescale; the longest track counts. Null when the fragments do
 * not tell.
 */
function fragmentsLength(view: DataView, boxes: Box[]): number | null {
  const timescales = new Map<number, number>();
  const defaultDurations = new Map<number, number>();
  for (const trak of boxes.filter((box) => box.type === "trak")) {
    const tkhd = boxes.find((box) => box.type === "tkhd" && inside(trak, box));
    const mdhd = boxes.find((box) => box.type === "mdhd" && inside(trak, box));
    if (!tkhd || !mdhd) continue;
    const header = fullBox(view, tkhd);
    const trackId = view.getUint32(header.fields + (header.version === 1 ? 16 : 8));
    const media = fullBox(view, mdhd);
    timescales.set(trackId, view.getUint32(media.fields + (media.version === 1 ? 16 : 8)));
  }
  for (const trex of boxes.filter((box) => box.type === "trex")) {
    const { fields } = fullBox(view, trex);
    defaultDurations.set(view.getUint32(fields), view.getUint32(fields + 8));
  }

  const trackEnds = new Map<number, number>();
  for (const traf of boxes.filter((box) => box.type === "traf")) {
    const tfhd = boxes.find((box) => box.type === "tfhd" && inside(traf, box));
    if (!tfhd) continue;
    const header = fullBox(view, tfhd);
    const trackId = view.getUint32(header.fields);
    let defaultDuration = defaultDurations.get(trackId) ?? 0;
    if (header.flags & 0x08) {
      let at = header.fields + 4;
      if (header.flags & 0x01) at += 8;
      if (header.flags & 0x02) at += 4;
      defaultDuration = view.getUint32(at);
    }
    const tfdt = boxes.find((box) => box.type === "tfdt" && inside(traf, box));
    let time = trackEnds.get(trackId) ?? 0;
    if (tfdt) {
      const decode = fullBox(view, tfdt);
      time = readSized(view, decode.fields, decode.version === 1);
    }
    for (const trun of boxes.filter((box) => box.type === "trun" && inside(traf, box))) {
      const run = fullBox(view, trun);
      const count = view.getUint32(run.fields);
      let at = run.fields + 4;
      if (run.flags & 0x01) at += 4;
      if (run.flags & 0x04) at += 4;
      const hasDurations = Boolean(run.flags & 0x100);
      const sampleBytes = [0x100, 0x200, 0x400, 0x800].filter((flag) => run.flags & flag).length * 4;
      if (at + count * sampleBytes > trun.end) return null;
      for (let sample = 0; sample < count; sample += 1) {
        time += hasDurations ? view.getUint32(at) : defaultDuration;
        at += sampleBytes;
      }
    }
    trackEnds.set(trackId, Math.max(trackEnds.get(trackId) ?? 0, time));
  }

  let longest = 0;
  for (const [trackId, end] of trackEnds) {
    const timescale = timescales.get(trackId);
    if (timescale) longest = Math.max(longest, end / timescale);
  }
  return longest > 0 ? longest : null;
}

/**
 * A copy of the fragmented MP4 `bytes` whose `mvhd` and `mehd` state its
 * length: the fragments' own length, else `fallbackSeconds`. Bytes that are
 * not such a file come back unchanged. Pure; any thread.
 */
export function writeFragmentedMp4Duration(bytes: Uint8Array<ArrayBuffer>, fallbackSeconds: number): Uint8Array<ArrayBuffer> {
  const fixed = bytes.slice();
  const view = new DataView(fixed.buffer, fixed.byteOffset, fixed.byteLength);
  const boxes = allBoxes(view);
  const moov = boxes.find((box) => box.type === "moov");
  const mvhd = moov && boxes.find((box) => box.type === "mvhd" && inside(moov, box));
  if (!mvhd || mvhd.end - mvhd.body < 32) return bytes;
  const movie = movieHeader(view, mvhd);
  if (movie.timescale === 0) return bytes;

  const seconds = fragmentsLength(view, boxes) ?? fallbackSeconds;
  const length = Math.round(seconds * movie.timescale);
  writeSized(view, movie.durationAt, movie.isWide, length);
  const mehd = boxes.find((box) => box.type === "mehd" && inside(moov, box));
  if (mehd) {
    const extends_ = fullBox(view, mehd);
    writeSized(view, extends_.fields, extends_.version === 1, length);
  }
  return fixed;
}
