// Media blobs on the sync server, addressed by the SHA-256 of their bytes:
// the checked two-step upload, the signed download address and the download
// itself. Everything leaves through the shell's HTTP plug-in, so no address
// of the server ever reaches an <img> or <audio> element: downloads come back
// as blobs the views show through object URLs.

import { errorText } from "../lib/errorText";
import { shellFetch } from "../lib/shellFetch";
import { getDeviceId } from "../native/deviceId";
import { apiFetch } from "../sync/api/apiFetch";
import { getApiBase } from "../sync/api/apiBase";
import { getAccessToken } from "../sync/api/tokenStore";

export type BlobKind = "image" | "audio";

export interface UploadedBlob {
  sha256: string;
  contentType: string;
  sizeBytes: number;
}

interface InitUploadAnswer {
  exists?: boolean;
  uploadUrl?: string;
  method?: string;
  headers?: Record<string, string>;
}

const UPLOAD_ATTEMPTS = 2;
const BLOB_HASH = /^[0-9a-f]{64}$/;

/**
 * Whether `value` may name a blob in a server path: synced data is outside
 * input, and only a plain hash keeps it from changing the path.
 */
export function isBlobHash(value: unknown): value is string {
  return typeof value === "string" && BLOB_HASH.test(value);
}

/** 64 lower-case hexadecimal digits of the SHA-256 of the blob's bytes. */
export async function sha256Hex(blob: Blob): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", await blob.arrayBuffer());
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

function initUpload(kind: BlobKind, body: UploadedBlob): Promise<InitUploadAnswer> {
  return apiFetch<InitUploadAnswer>(`/v3/blobs/${kind}/init-upload`, {
    method: "POST",
    body: JSON.stringify(body),
    withDevice: true,
  });
}

/**
 * PUTs the blob's bytes to the address init-upload gave. A relative address
 * is the sync server's own and gets the sign-in and protocol headers; an
 * absolute one (an object store) gets none of them, so the bearer token
 * never leaves for another host. The answer's headers win over ours.
 * Rejects on a failed request or an unsuccessful status.
 */
export async function putBlobObject(uploadUrl: string, blob: Blob, contentType: string, answerHeaders: Record<string, string> = {}): Promise<void> {
  const headers = new Headers({ "Content-Type": contentType });
  let url = uploadUrl;
  if (uploadUrl.startsWith("/") && !uploadUrl.startsWith("//")) {
    url = `${getApiBase()}${uploadUrl}`;
    const token = await getAccessToken();
    if (token) headers.set("Authorization", `Bearer ${token}`);
    headers.set("X-Device-Id", getDeviceId());
    headers.set("X-Sync-Protocol", "2");
  }
  for (const [name, value] of Object.entries(answerHeaders ?? {})) headers.set(name, String(value));
  const response = await shellFetch(url, { method: "PUT", headers, body: new Uint8Array(await blob.arrayBuffer()) });
  await response.body?.cancel().catch(() => {});
  if (!response.ok) throw new Error(`上传失败 HTTP ${response.status}`);
}

async function uploadOrFail(kind: BlobKind, blob: Blob, contentType: string): Promise<UploadedBlob> {
  const stored: UploadedBlob = { sha256: await sha256Hex(blob), sizeBytes: blob.size, contentType };
  for (let attempt = 0; attempt < UPLOAD_ATTEMPTS; attempt += 1) {
    const answer = await initUpload(kind, stored);
    if (answer.exists === true) return stored;
    if (!answer.uploadUrl) throw new Error("init-upload 未返回 uploadUrl");
    const method = answer.method ?? "PUT";
    if (method.toUpperCase() !== "PUT") throw new Error(`不支持的直传方式 ${method}`);
    await putBlobObject(answer.uploadUrl, blob, contentType, answer.headers);
    if ((await initUpload(kind, stored)).exists === true) return stored;
  }
  throw new Error("上传后回读未确认对象");
}

/**
 * Uploads the blob unless the server holds it already. Answers its hash,
 * type and size once the server confirms it, or null — signed out (nothing
 * sent) or any failure (logged); never rejects. The local file is the
 * caller's and stays; the catch-up queue retries later.
 */
export async function uploadBlob(kind: BlobKind, blob: Blob, contentType: string): Promise<UploadedBlob | null> {
  if (!(await getAccessToken())) return null;
  try {
    return await uploadOrFail(kind, blob, contentType);
  } catch (error) {
    console.debug(`[media] ${kind} 上传失败，已保留在本地:`, errorText(error));
    return null;
  }
}

/**
 * The signed address of the server's copy. Rejects with the request's
 * error (`HttpError` 404 `BLOB_NOT_FOUND` when the server has none), and
 * with a `RangeError` for a hash that is not 64 lower-case hex digits.
 */
export async function getBlobDownloadUrl(kind: BlobKind, sha256: string): Promise<string> {
  if (!isBlobHash(sha256)) throw new RangeError(`非法的文件哈希: ${sha256}`);
  const answer = await apiFetch<{ downloadUrl?: unknown }>(`/v3/blobs/${kind}/${sha256}/download-url`, { withDevice: true });
  if (typeof answer.downloadUrl !== "string" || !answer.downloadUrl) throw new Error("download-url 未返回 downloadUrl");
  return answer.downloadUrl;
}

export const getAudioDownloadUrl = (sha256: string): Promise<string> => getBlobDownloadUrl("audio", sha256);

/**
 * Fetches the bytes at a signed download address through the shell's HTTP
 * plug-in. Rejects on a network error or an unsuccessful status.
 */
export async function downloadBlob(downloadUrl: string): Promise<Blob> {
  const response = await shellFetch(downloadUrl);
  if (!response.ok) {
    await response.body?.cancel().catch(() => {});
    throw new Error(`下载失败 HTTP ${response.status}`);
  }
  return response.blob();
}
