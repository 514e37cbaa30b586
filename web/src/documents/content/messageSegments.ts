import { attrNumber, attrText, type BlockJson } from "../schema/blockJson";
import type { ImageSegment, Segment } from "./messageRecord";
import { blockText } from "./messageText";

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

/**
 * The segments of a message node: runs of text between its media. Media
 * count only at the top of the message or directly inside a section; media
 * nested deeper stay part of the text as their bracketed name.
 */
export function messageSegments(message: BlockJson): Segment[] {
  const segments: Segment[] = [];
  let pending = "";
  const close = () => {
    if (pending.length > 0) segments.push({ type: "text", text: pending });
    pending = "";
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
        pending += blockText(block);
      }
    }
  };
  walk(message.content ?? []);
  close();
  return segments;
}
