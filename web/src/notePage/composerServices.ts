// The media services the composer works with: the voice recorder and the
// image insertion. The start-up wiring fills this place; until then
// the composer shows neither the microphone nor the image button.

import type { ImageSegment } from "../documents/content/messageRecord";

export interface RecordedClip {
  audioId: string;
  uri: string;
  /** Seconds. */
  duration: number;
  /** Resolves true once the clip reached the server. */
  upload: Promise<boolean>;
}

export interface VoiceRecorder {
  /** Answers whether recording began. */
  startRecording(): Promise<boolean>;
  /** Answers the clip, or null when nothing could be kept. */
  stopRecording(): Promise<RecordedClip | null>;
  cancelRecording(): Promise<void>;
  isRecording: boolean;
  durationMillis: number;
  /** Input level, 0..1. */
  metering: number;
}

/** An image inserted on this device; `sha256` is absent until it was uploaded. */
export type PreparedImage = Required<Pick<ImageSegment, "localUri" | "contentType" | "sizeBytes" | "width" | "height">> & {
  sha256?: string;
};

export interface ComposerMedia {
  /** The recorder hook; one recorder per composer, filing clips under the note `chatId`. */
  useVoiceRecorder(chatId: string): VoiceRecorder;
  prepareImage(file: File): Promise<PreparedImage>;
  /** Answers the content digest once uploaded, or null. */
  retryImageUpload(image: PreparedImage): Promise<string | null>;
  /** Answers whether the clip is on the server. */
  ensureAudioUploaded(audioId: string): Promise<boolean>;
  removeFile(uri: string): Promise<void>;
  /** A local object URL for a thumbnail; `release` frees it. */
  objectUrlOf(localUri: string): Promise<{ url: string; release(): void }>;
  deleteAudioRecord(audioId: string): Promise<void>;
  schedulePush(): void;
  /** A clip's transcript from its local file. */
  transcribeAudio(uri: string, durationSeconds: number): Promise<string>;
  /** Largest image the insertion accepts, bytes. */
  imageInputLimit: number;
}

let media: ComposerMedia | null = null;

/** Fills the place; call before the first composer renders. */
export function registerComposerMedia(next: ComposerMedia | null): void {
  media = next;
}

export function composerMedia(): ComposerMedia | null {
  return media;
}
