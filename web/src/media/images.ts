// Inserted images: the checks, the scaling, the local file first and the
// upload after it, and the address a view shows an image from.

import { errorText } from "../lib/errorText";
import { downloadBlob, getBlobDownloadUrl, isBlobHash, uploadBlob } from "./blobs";
import { compressImage } from "./compressImage";
import { generateId, readFile, writeFile } from "./fileStore";

export const MAX_IMAGE_INPUT_BYTES = 25165824;
export const MAX_IMAGE_BYTES = 8388608;
export const MEDIA_FOLDER = "media";

const IMAGE_EXTENSIONS: Readonly<Record<string, string>> = {
  "image/jpeg": ".jpg",
  "image/png": ".png",
  "image/webp": ".webp",
  "image/gif": ".gif",
};

const MIB = 1024 * 1024;

export interface PreparedImage {
  localUri: string;
  /** Absent while the image is on this device only. */
  sha256?: string;
  contentType: string;
  sizeBytes: number;
  width: number;
  height: number;
}

/** A refused image; `message` is the text shown to the user. */
export class ImageRejectedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ImageRejectedError";
  }
}

/**
 * Checks, scales and stores `file` under `media/`, then uploads it when
 * signed in. Rejects with `ImageRejectedError` for a refused file, or with
 * the write's error (nothing is left behind); a failed upload only leaves
 * `sha256` absent.
 */
export async function prepareImage(file: File): Promise<PreparedImage> {
  if (!file.type.startsWith("image/")) throw new ImageRejectedError("只能插入图片");
  if (file.size > MAX_IMAGE_INPUT_BYTES) throw new ImageRejectedError(`图片超过 ${MAX_IMAGE_INPUT_BYTES / MIB}MB`);
  if (!IMAGE_EXTENSIONS[file.type]) throw new ImageRejectedError(`不支持的类型 ${file.type}（支持 JPEG / PNG / WebP / GIF）`);

  const image = await compressImage(file);
  const extension = IMAGE_EXTENSIONS[image.contentType];
  if (!extension) throw new ImageRejectedError(`不支持的类型 ${image.contentType}`);
  if (image.blob.size > MAX_IMAGE_BYTES) throw new ImageRejectedError(`图片压缩后仍超过 ${MAX_IMAGE_BYTES / MIB}MB`);

  const localUri = await writeFile(MEDIA_FOLDER, generateId(), extension, image.blob);
  const uploaded = await uploadBlob("image", image.blob, image.contentType);
  return {
    localUri,
    ...(uploaded ? { sha256: uploaded.sha256 } : {}),
    contentType: image.contentType,
    sizeBytes: image.blob.size,
    width: image.width,
    height: image.height,
  };
}

/** Uploads the stored image again; its hash once the server holds it, else null. Never rejects. */
export async function retryImageUpload(localUri: string, contentType: string): Promise<string | null> {
  try {
    const file = await readFile(localUri);
    return (await uploadBlob("image", file, contentType))?.sha256 ?? null;
  } catch (error) {
    console.debug("[media] 读取本地图片失败:", errorText(error));
    return null;
  }
}

export interface ImageSource {
  /** An object URL; the caller revokes it when the image is no longer shown. */
  src: string;
  fromCache: false;
}

/**
 * Where a view shows the image from: the local file when this device has
 * it, else the server's copy downloaded through the shell (never a remote
 * address in the page), else null. Never rejects.
 */
export async function imageSrcOf({ localUri, sha256 }: { localUri?: string; sha256?: string }): Promise<ImageSource | null> {
  if (localUri) {
    try {
      return { src: URL.createObjectURL(await readFile(localUri)), fromCache: false };
    } catch {
      // Not on this device (or unreadable): the server's copy may still be.
    }
  }
  if (!isBlobHash(sha256)) return null;
  try {
    const blob = await downloadBlob(await getBlobDownloadUrl("image", sha256));
    return { src: URL.createObjectURL(blob), fromCache: false };
  } catch (error) {
    console.debug("[media] 获取图片地址失败:", errorText(error));
    return null;
  }
}
