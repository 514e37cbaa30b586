import type { BlockJson } from "../schema/blockJson";
import { orderKey } from "../schema/orderKey";
import { makeNode, markdownToBlocks } from "./markdownToBlocks";
import type { MessageRecord, Segment } from "./messageRecord";

const isMedia = (segment: Segment) => segment.type === "audio" || segment.type === "image";

const numberText = (value: unknown) => {
  const n = Number(value);
  return value === undefined || value === null || !Number.isFinite(n) ? "0" : String(n);
};

function segmentBlocks(segment: Segment): BlockJson[] {
  switch (segment.type) {
    case "text":
      return markdownToBlocks(segment.text ?? "");
    case "audio":
      return [makeNode("audio", { audioId: segment.audioId ?? "", duration: numberText(segment.duration) })];
    case "image":
      return [
        makeNode("image", {
          sha256: segment.sha256 ?? "",
          localUri: segment.localUri ?? "",
          contentType: segment.contentType || "image/png",
          width: numberText(segment.width),
          height: numberText(segment.height),
        }),
      ];
    default:
      return [];
  }
}

/**
 * The blocks of a message: its text parsed as markdown and its media as
 * image and audio blocks, in segment order. Always exactly one block: an
 * empty paragraph when there is nothing, a section around two or more.
 */
export function messageContentBlocks(record: MessageRecord): BlockJson[] {
  let segments: Segment[] =
    record.segments && record.segments.length > 0
      ? record.segments
      : record.text
        ? [{ type: "text", text: record.text }]
        : [];
  // Without media the record's text is the whole message: parse it once.
  if (!segments.some(isMedia)) segments = record.text ? [{ type: "text", text: record.text }] : [];
  const blocks = segments.flatMap(segmentBlocks);
  if (blocks.length === 0) return [makeNode("paragraph")];
  if (blocks.length === 1) return blocks;
  return [makeNode("section", {}, blocks)];
}

/** The `message` node of a record, with its attributes and content. */
export function messageToNode(record: MessageRecord): BlockJson {
  const updatedAt = record.updatedAt && record.updatedAt > 0 ? record.updatedAt : record.timestamp;
  return makeNode(
    "message",
    {
      blockId: record.id,
      role: record.role === "assistant" ? "assistant" : "user",
      orderKey: orderKey(record.timestamp),
      createdAt: String(record.timestamp),
      updatedAt: String(updatedAt),
      editedAt: record.editedAt ? String(record.editedAt) : "",
      editable: "true",
    },
    messageContentBlocks(record),
  );
}
