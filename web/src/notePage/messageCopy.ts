import type { Segment } from "../documents/content/messageRecord";
import { voiceMarker } from "./voiceMarker";

/** Whether some voice clip of the message has a transcript worth copying. */
export function hasTranscript(segments: readonly Segment[] | undefined): boolean {
  return (segments ?? []).some((segment) => segment.type === "audio" && (segment.transcript ?? "").trim() !== "");
}

/**
 * The message as text with its clips' transcripts in their places: a clip
 * without a transcript keeps its voice marker, images add nothing.
 */
export function textWithTranscripts(segments: readonly Segment[] | undefined): string {
  return (segments ?? [])
    .map((segment) => {
      if (segment.type === "text") return segment.text;
      if (segment.type === "audio") return (segment.transcript ?? "").trim() || voiceMarker(segment.duration ?? 0);
      return "";
    })
    .join("");
}
