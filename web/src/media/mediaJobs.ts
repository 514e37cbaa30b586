// The media store's background work: the catch-up queue that uploads what
// could not be uploaded at once, the re-upload of blobs the server reports
// missing, and the collection of image files no live block refers to.

import { errorText } from "../lib/errorText";
import { readStored, writeStored } from "../lib/webStorage";
import { setImageHashesInNote, storedImageUris, type ImageHash } from "../documents/crdt/imageNodes";
import { listDocsChangedSince } from "../documents/crdt/noteDocTables";
import { segmentsFromText } from "../store/localRepository";
import { schedulePush } from "../store/pushSchedule";
import {
  getMessageById,
  listLiveSegmentTexts,
  listPendingAudioUploads,
  listPendingImageMessages,
  listUploadedAudioRecords,
  updateMessageSegments,
} from "../store/localStore";
import type { StoredSegment } from "../store/records";
import { clipContentType, ensureAudioUploaded, uploadLocalAudio } from "./audioUpload";
import { isBlobHash } from "./blobs";
import { hasFileSystem, listFolder, normalisePath, removeFile } from "./fileStore";
import { MEDIA_FOLDER, retryImageUpload } from "./images";

const CATCH_UP_BATCH = 3;
const REUPLOAD_CAP = 5;
const COLLECTION_AGE_MS = 86_400_000;
const COLLECTION_INTERVAL_MS = 86_400_000;
const LAST_COLLECTION_KEY = "tarnwick:media-gc:last-run";

interface ImageFields {
  type: "image";
  sha256?: unknown;
  localUri?: unknown;
  contentType?: unknown;
}

const isImage = (segment: StoredSegment): segment is StoredSegment & ImageFields => segment.type === "image";
const text = (value: unknown): string | undefined => (typeof value === "string" && value ? value : undefined);

/**
 * Uploads the block's local images that have no hash yet; answers how many
 * went up. Each hash goes into the row and onto the same image node of the
 * note's document, which is what other devices read: a hash in the row
 * alone would be written over by the next projection and uploaded again.
 */
export async function uploadImagesOfMessage(blockId: string): Promise<number> {
  const block = await getMessageById(blockId);
  if (!block?.segments) return 0;
  const hashes: ImageHash[] = [];
  const segments: StoredSegment[] = [];
  let position = -1;
  for (const segment of block.segments) {
    if (isImage(segment)) position += 1;
    const localUri = isImage(segment) ? text(segment.localUri) : undefined;
    if (!localUri || text(segment.sha256)) {
      segments.push(segment);
      continue;
    }
    const sha256 = await retryImageUpload(localUri, text(segment.contentType) ?? "image/jpeg");
    if (sha256) hashes.push({ position, localUri, sha256 });
    segments.push(sha256 ? { ...segment, sha256 } : segment);
  }
  if (hashes.length === 0) return 0;
  await setImageHashesInNote(block.chatId, blockId, hashes);
  await updateMessageSegments(blockId, segments);
  return hashes.length;
}

/** One pass of the catch-up queue: a few clips, then a few blocks with images. */
export async function runMediaCatchUp(): Promise<{ uploaded: number; failed: number }> {
  let uploaded = 0;
  let failed = 0;
  for (const clip of await listPendingAudioUploads(CATCH_UP_BATCH)) {
    try {
      if (await ensureAudioUploaded(clip.id)) uploaded += 1;
      else failed += 1;
    } catch (error) {
      console.warn("[media] 音频补传失败:", errorText(error));
      failed += 1;
    }
  }
  // A clip's row goes out only once its hash is stored: push it now, so
  // other devices can play it without waiting for an unrelated sync.
  if (uploaded > 0) schedulePush();
  for (const blockId of await listPendingImageMessages(CATCH_UP_BATCH)) {
    try {
      if ((await uploadImagesOfMessage(blockId)) > 0) uploaded += 1;
      else failed += 1;
    } catch (error) {
      console.warn("[media] 图片补传失败:", errorText(error));
      failed += 1;
    }
  }
  return { uploaded, failed };
}

/** Uploads again the local files of the listed hashes (at most 5); answers how many the server confirmed. */
export async function reuploadBlobs(shas: readonly string[]): Promise<number> {
  const wanted = new Set(shas.filter(isBlobHash));
  if (wanted.size === 0) return 0;
  let count = 0;
  for (const block of await listLiveSegmentTexts()) {
    const segments = segmentsFromText(block.segments);
    if (!segments) continue;
    for (const segment of segments) {
      if (count >= REUPLOAD_CAP) return count;
      const sha256 = isImage(segment) ? text(segment.sha256) : undefined;
      const localUri = isImage(segment) ? text(segment.localUri) : undefined;
      if (!sha256 || !localUri || !wanted.has(sha256)) continue;
      if ((await retryImageUpload(localUri, text(segment.contentType) ?? "image/jpeg")) === sha256) count += 1;
    }
  }
  for (const clip of await listUploadedAudioRecords()) {
    if (count >= REUPLOAD_CAP) return count;
    if (!clip.blobSha256 || !wanted.has(clip.blobSha256) || !clip.uri) continue;
    if ((await uploadLocalAudio(clip.uri, clipContentType(clip)))?.sha256 === clip.blobSha256) count += 1;
  }
  return count;
}

export type CollectionResult = { scanned: number; deleted: number } | { scanned: 0; deleted: 0; reason: string };

// The files that live blocks and recently changed documents refer to, in
// resolved form; null when a block cannot be read, since it might refer to
// any file.
async function referencedFiles(changedSince: number): Promise<Set<string> | null> {
  const uris: string[] = [];
  for (const block of await listLiveSegmentTexts()) {
    const segments = segmentsFromText(block.segments);
    if (!segments) return null;
    for (const segment of segments) {
      const localUri = text((segment as { localUri?: unknown } | null)?.localUri);
      if (localUri) uris.push(localUri);
    }
  }
  // A document can hold an image its row does not show yet: one inserted
  // since the last projection, or pulled before it.
  for (const chatId of await listDocsChangedSince(changedSince)) uris.push(...(await storedImageUris(chatId)));
  const referenced = new Set<string>();
  for (const uri of uris) {
    try {
      referenced.add(normalisePath(uri));
    } catch {
      // A path with no file name names no file.
    }
  }
  return referenced;
}

/**
 * Deletes image files of `media/` that no live block or document refers to
 * and that are a day old or more; at most once a day. Nothing is deleted
 * while a block cannot be read. Clips are never collected. Rejects with a
 * storage error; a file that cannot be deleted is logged and kept.
 */
export async function collectLocalMedia(now = Date.now()): Promise<CollectionResult> {
  if (!hasFileSystem()) return { scanned: 0, deleted: 0, reason: "当前环境没有 OPFS" };
  const lastRun = Number(readStored(LAST_COLLECTION_KEY));
  if (Number.isFinite(lastRun) && lastRun > 0 && now - lastRun < COLLECTION_INTERVAL_MS) {
    return { scanned: 0, deleted: 0, reason: "今天已经清理过" };
  }
  const files = await listFolder(MEDIA_FOLDER);
  const old = files.filter((file) => now - file.lastModified >= COLLECTION_AGE_MS);
  const oldest = Math.min(...old.map((file) => file.lastModified));
  const referenced = old.length > 0 ? await referencedFiles(oldest) : new Set<string>();
  let deleted = 0;
  for (const file of referenced ? old : []) {
    if (referenced?.has(normalisePath(file.path))) continue;
    try {
      await removeFile(file.path);
      deleted += 1;
    } catch (error) {
      console.warn("[media-gc] 删除失败:", file.path, errorText(error));
    }
  }
  writeStored(LAST_COLLECTION_KEY, String(now));
  return { scanned: files.length, deleted };
}
