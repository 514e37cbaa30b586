// Voice clips sit inside a message's text as markers ("🎙 0:12"), so the text
// stays readable anywhere; sending turns the markers back into audio segments.

import type { AudioSegment, Segment } from "../documents/content/messageRecord";
import type { DraftClip } from "./drafts";
import { voiceMarker } from "./voiceMarker";

const MARKER_PATTERN = /🎙 \d+:\d{2}(?::\d{2})?/gu;

/**
 * Splits the text at its markers. Each marker takes the first clip not yet
 * used whose own marker reads the same, so deleting one of two markers keeps
 * the other's clip; a marker no clip matches stays text.
 */
export function splitVoiceMarkers(text: string, clips: readonly DraftClip[]): Segment[] {
  const segments: Segment[] = [];
  const used = new Set<number>();
  let last = 0;
  for (const match of text.matchAll(MARKER_PATTERN)) {
    const start = match.index;
    if (start > last) segments.push({ type: "text", text: text.slice(last, start) });
    const clipIndex = clips.findIndex((clip, index) => !used.has(index) && voiceMarker(clip.duration) === match[0]);
    if (clipIndex >= 0) {
      used.add(clipIndex);
      const clip = clips[clipIndex];
      segments.push({ type: "audio", audioId: clip.audioId, duration: clip.duration });
    } else {
      segments.push({ type: "text", text: match[0] });
    }
    last = start + match[0].length;
  }
  if (last < text.length) segments.push({ type: "text", text: text.slice(last) });
  return segments;
}

/** The text of segments: text as is, a marker per clip, nothing for images. */
export function segmentsToText(segments: readonly Segment[]): string {
  return segments
    .map((segment) => {
      if (segment.type === "text") return segment.text;
      if (segment.type === "audio") return voiceMarker(Number.isFinite(segment.duration) ? segment.duration : 0);
      return "";
    })
    .join("");
}

export interface EditAudio {
  /** The message's clips in order, for the composer's clip list. */
  audioInsertions: DraftClip[];
  /** The message's audio segments by id, so an edit keeps their transcripts. */
  audioSegments: Map<string, AudioSegment>;
}

/** The clips of a message being edited. */
export function splitEditAudio(segments: readonly Segment[] | undefined): EditAudio {
  const audioInsertions: DraftClip[] = [];
  const audioSegments = new Map<string, AudioSegment>();
  for (const segment of segments ?? []) {
    if (segment.type !== "audio" || !segment.audioId) continue;
    audioInsertions.push({ audioId: segment.audioId, duration: Number.isFinite(segment.duration) ? segment.duration : 0 });
    audioSegments.set(segment.audioId, segment);
  }
  return { audioInsertions, audioSegments };
}
