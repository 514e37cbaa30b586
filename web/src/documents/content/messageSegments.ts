import { attrNumber, attrText, type BlockJson } from "../schema/blockJson";
import type { ImageSegment, Segment } from "./messageRecord";
import { chooseTextWriting, writeMessageBlocks } from "./messageText";

function imageSegment(block: BlockJson): ImageSegment {
  const segment: ImageSegment = { type: "image" };
  for (const key of ["sha256", "localUri", "contentType"] as const) {
    const value = attrText(block, key);
    if (value) segment[key] = value;
  }
  for (const key of ["width", "height"] as const) {
    const value = attrNumber(block, key);
    if (value) segment[key] = value;
  }
  return segment;
}

export interface MessageReading {
  /** The markdown-like text, tidied. */
  text: string;
  segments: Segment[];
}

/**
 * Reads a message node's text and segments. Segments are runs of text
 * between the media; media count only at the top of the message or
 * directly inside a section, and media nested deeper stay part of the text
 * as their bracketed name. The text is every block's text in order; each
 * text segment is written the same way as the text, untrimmed.
 */
export function readMessage(message: BlockJson): MessageReading {
  const { writing, text } = chooseTextWriting(message.content ?? []);
  const segments: Segment[] = [];
  let run: BlockJson[] = [];
  const close = () => {
    const written = writeMessageBlocks(run, writing);
    if (written.length > 0) segments.push({ type: "text", text: written });
    run = [];
  };
  const walk = (blocks: BlockJson[]) => {
    for (const block of blocks) {
      if (block.type === "section") {
        walk(block.content ?? []);
      } else if (block.type === "audio") {
        close();
        segments.push({ type: "audio", audioId: attrText(block, "audioId"), duration: attrNumber(block, "duration") });
      } else if (block.type === "image") {
        close();
        segments.push(imageSegment(block));
      } else {
        run.push(block);
      }
    }
  };
  walk(message.content ?? []);
  close();
  return { text, segments };
}

/** The segments of a message node (see `readMessage`). */
export function messageSegments(message: BlockJson): Segment[] {
  return readMessage(message).segments;
}
