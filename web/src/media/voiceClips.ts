// Keeping a finished recording: its file under `audio/`, its row, and the
// upload started in the background. The row is written without a sync
// record; the upload records it once the hash is known.

import { addAudioRecord, getChat } from "../store/localStore";
import { deleteAudioFile, generateAudioId, saveRecording } from "./audioFiles";
import { uploadAudioInBackground } from "./audioUpload";
import { writeFragmentedMp4Duration } from "./mp4Duration";
import type { CapturedAudio } from "./voiceCapture";

export const SHORTEST_CLIP_SECONDS = 0.3;

export interface VoiceClip {
  audioId: string;
  uri: string;
  /** Seconds. */
  duration: number;
  /** Answers whether the clip reached the server; never rejects. */
  upload: Promise<boolean>;
}

const KEPT_TYPES: Readonly<Record<string, string>> = {
  "audio/webm": ".webm",
  "audio/mp4": ".m4a",
  "audio/ogg": ".ogg",
};

/** The stored type and extension of a recorder's type: webm, mp4 or ogg, else webm. */
export function clipFormat(mimeType: string): { contentType: string; extension: string } {
  const bare = mimeType.split(";")[0].trim().toLowerCase();
  const extension = KEPT_TYPES[bare];
  return extension ? { contentType: bare, extension } : { contentType: "audio/webm", extension: ".webm" };
}

/** The recording's bytes as stored: an MP4 gets its real length written in. */
async function storedBytes(captured: CapturedAudio, contentType: string): Promise<Blob> {
  if (contentType !== "audio/mp4") return captured.blob;
  const bytes = writeFragmentedMp4Duration(new Uint8Array(await captured.blob.arrayBuffer()), captured.seconds);
  return new Blob([bytes], { type: contentType });
}

/**
 * Stores `captured` as a clip of the note `chatId` (filed under the note's
 * workspace) and starts its upload. Answers null for a recording shorter
 * than 0.3 s or empty, which leaves nothing behind; rejects when the file
 * or the row cannot be written, after removing what was written.
 */
export async function keepVoiceClip(captured: CapturedAudio, chatId: string): Promise<VoiceClip | null> {
  if (captured.seconds < SHORTEST_CLIP_SECONDS || captured.blob.size === 0) return null;
  const { contentType, extension } = clipFormat(captured.mimeType);
  const blob = await storedBytes(captured, contentType);
  const chat = await getChat(chatId);
  const audioId = generateAudioId();
  const uri = await saveRecording(blob, audioId, extension);
  try {
    await addAudioRecord(
      {
        id: audioId,
        uri,
        duration: captured.seconds,
        transcriptStatus: "none",
        createdAt: Date.now(),
        contentType,
        sizeBytes: blob.size,
        workspaceId: chat?.workspaceId ?? "",
      },
      { skipSync: true },
    );
  } catch (error) {
    await deleteAudioFile(uri);
    throw error;
  }
  return { audioId, uri, duration: captured.seconds, upload: uploadAudioInBackground(audioId) };
}
