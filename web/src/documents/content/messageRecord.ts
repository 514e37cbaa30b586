import type { BlockJson } from "../schema/blockJson";

export interface TextSegment {
  type: "text";
  text: string;
}

export interface AudioSegment {
  type: "audio";
  audioId: string;
  /** Seconds. */
  duration: number;
  transcript?: string;
  /** The user folded the transcript away. */
  transcriptHidden?: boolean;
}

export interface ImageSegment {
  type: "image";
  /** 64 lower-case hexadecimal digits. */
  sha256?: string;
  localUri?: string;
  contentType?: string;
  width?: number;
  height?: number;
  sizeBytes?: number;
}

/** A piece of a message: its text, a voice clip or an image. */
export type Segment = TextSegment | AudioSegment | ImageSegment;

export type MessageRole = "user" | "assistant";

/**
 * A message in its flat form: markdown text plus media segments. A
 * `block_index` row serves as one directly.
 */
export interface MessageRecord {
  id: string;
  chatId: string;
  role: MessageRole | string;
  text: string;
  segments?: Segment[] | null;
  /** Creation time, milliseconds. */
  timestamp: number;
  /** Absent or 0 means the creation time. */
  updatedAt?: number | null;
  editedAt?: number | null;
}

/** A message as read from a note document. */
export interface DocMessage {
  id: string;
  chatId: string;
  role: MessageRole;
  orderKey: string;
  createdAt: number;
  updatedAt: number;
  editedAt: number | null;
  text: string;
  segments: Segment[];
  content: BlockJson[];
}
