// Uploads of voice clips. A clip's row is recorded for sync only once its
// upload stored the hash, so other devices never learn of a clip they
// cannot fetch.

import { errorText } from "../lib/errorText";
import { schedulePush } from "../store/pushSchedule";
import { getAudioRecord, updateAudioRecord } from "../store/localStore";
import { uploadBlob, type UploadedBlob } from "./blobs";
import { readFile } from "./fileStore";

const AUDIO_TYPES: Readonly<Record<string, string>> = {
  ".aac": "audio/aac",
  ".m4a": "audio/mp4",
  ".mp4": "audio/mp4",
  ".mp3": "audio/mpeg",
  ".webm": "audio/webm",
  ".ogg": "audio/ogg",
  ".opus": "audio/ogg",
};

/** The content type of an audio extension (with its dot, any case), or undefined. */
export function audioTypeForExtension(extension: string): string | undefined {
  return AUDIO_TYPES[extension.toLowerCase()];
}

/** The extension of a path or address: from its last "." on, without query and fragment. */
function extensionOf(path: string): string {
  const bare = path.replace(/[?#].*$/, "");
  const dot = bare.lastIndexOf(".");
  return dot < 0 || bare.lastIndexOf("/") > dot ? "" : bare.slice(dot);
}

/** The content type of a clip: its row's, else its extension's, else "audio/webm". */
export function clipContentType(record: { uri?: string | null; contentType?: string | null }): string {
  return record.contentType || audioTypeForExtension(extensionOf(record.uri ?? "")) || "audio/webm";
}

/** Uploads the clip file at `path`; null when it cannot be read or uploaded. Never rejects. */
export async function uploadLocalAudio(path: string, contentType: string): Promise<UploadedBlob | null> {
  let file: File;
  try {
    file = await readFile(path);
  } catch (error) {
    console.debug("[blob] 读取本地音频失败:", errorText(error));
    return null;
  }
  return uploadBlob("audio", file, contentType);
}

const running = new Map<string, Promise<boolean>>();

async function uploadClip(audioId: string): Promise<boolean> {
  const record = await getAudioRecord(audioId);
  if (!record) return false;
  if (record.blobSha256) return true;
  if (!record.uri) return false;
  const uploaded = await uploadLocalAudio(record.uri, clipContentType(record));
  if (!uploaded) return false;
  await updateAudioRecord(audioId, { blobSha256: uploaded.sha256, contentType: uploaded.contentType, sizeBytes: uploaded.sizeBytes });
  return true;
}

/**
 * Whether the clip is on the server afterwards, uploading it when it is
 * not. Calls for one id while one runs share it. Rejects only when the
 * store fails.
 */
export function ensureAudioUploaded(audioId: string): Promise<boolean> {
  const current = running.get(audioId);
  if (current) return current;
  const upload = uploadClip(audioId).finally(() => running.delete(audioId));
  running.set(audioId, upload);
  return upload;
}

/** `ensureAudioUploaded`, then a push of the clip's row; never rejects. */
export async function uploadAudioInBackground(audioId: string): Promise<boolean> {
  try {
    const uploaded = await ensureAudioUploaded(audioId);
    if (uploaded) schedulePush();
    return uploaded;
  } catch (error) {
    console.warn("[media] 音频后台上传失败，留给补传队列:", audioId, errorText(error));
    return false;
  }
}
