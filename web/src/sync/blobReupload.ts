// Where a push that the server refused for missing media asks the media
// area to upload those files again. Empty until the media jobs fill it from
// the start-up wiring; then nothing is uploaded again.

/** Uploads again (at most 5) local files whose hash is listed; answers how many the server confirmed. */
export type BlobReupload = (shas: readonly string[]) => Promise<number>;

let reupload: BlobReupload | null = null;

export function registerBlobReupload(routine: BlobReupload | null): void {
  reupload = routine;
}

/** How many of `shas` were uploaded again; 0 without a registered routine or on its failure. */
export async function reuploadBlobs(shas: readonly string[]): Promise<number> {
  if (!reupload || shas.length === 0) return 0;
  try {
    const count = await reupload(shas);
    return Number.isFinite(count) && count > 0 ? count : 0;
  } catch (error) {
    console.warn("[SyncEngine] 重新上传媒体失败:", error);
    return 0;
  }
}
