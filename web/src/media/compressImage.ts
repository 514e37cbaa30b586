// Scaling and re-encoding of inserted images, inside the page: the file goes
// in as a page object and comes out as one, so no image bytes cross the
// shell's JSON channel. Orientation metadata is honoured by the decoder.

export const MAX_IMAGE_EDGE = 2048;
export const IMAGE_QUALITY = 0.82;
export const KEEP_ORIGINAL_MAX_BYTES = 204800;

export interface CompressedImage {
  blob: Blob;
  contentType: string;
  width: number;
  height: number;
  compressed: boolean;
}

type Drawable = ImageBitmap | HTMLImageElement;

export interface DecodedImage {
  source: Drawable;
  width: number;
  height: number;
  /** Frees the decoded pixels (bitmap closed, object URL revoked). */
  release(): void;
}

function loadImageElement(file: Blob): Promise<DecodedImage | null> {
  if (typeof Image === "undefined" || typeof URL.createObjectURL !== "function") return Promise.resolve(null);
  const url = URL.createObjectURL(file);
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve({ source: image, width: image.naturalWidth, height: image.naturalHeight, release: () => URL.revokeObjectURL(url) });
    image.onerror = () => {
      URL.revokeObjectURL(url);
      resolve(null);
    };
    image.src = url;
  });
}

async function bitmapOf(file: Blob, options?: ImageBitmapOptions): Promise<DecodedImage | null> {
  try {
    const bitmap = await createImageBitmap(file, options);
    return { source: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
  } catch {
    return null;
  }
}

/**
 * Decodes `file`: as a bitmap turned by its orientation metadata, else as a
 * plain bitmap, else through an image element. Null when nothing decodes.
 * The caller calls `release` when done.
 */
export async function decodeImage(file: Blob): Promise<DecodedImage | null> {
  if (typeof createImageBitmap === "function") {
    const decoded = (await bitmapOf(file, { imageOrientation: "from-image" })) ?? (await bitmapOf(file));
    if (decoded) return decoded;
  }
  return loadImageElement(file);
}

type Canvas2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

interface Surface {
  context: Canvas2D;
  encode(type: string, quality: number): Promise<Blob | null>;
}

function surfaceOf(width: number, height: number): Surface | null {
  if (typeof OffscreenCanvas === "function") {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    if (!context) return null;
    return { context, encode: (type, quality) => canvas.convertToBlob({ type, quality }).catch(() => null) };
  }
  if (typeof document === "undefined") return null;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) return null;
  return { context, encode: (type, quality) => new Promise((resolve) => canvas.toBlob(resolve, type, quality)) };
}

async function draw(source: Drawable, width: number, height: number, type: string, background?: string): Promise<Blob | null> {
  const surface = surfaceOf(width, height);
  if (!surface) return null;
  const { context } = surface;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  if (background) {
    context.fillStyle = background;
    context.fillRect(0, 0, width, height);
  }
  context.drawImage(source, 0, 0, width, height);
  return surface.encode(type, IMAGE_QUALITY);
}

// WebKitGTK 2.50 answers a WebP encode with PNG, which then loses to the
// JPEG attempt every time at ≈1.6 s an image. Whether this page can encode
// WebP at all is asked once, on a 1×1 canvas, and kept for the page's life.
// Delete when the engine encodes WebP.
let webpSupport: Promise<boolean> | null = null;

function canEncodeWebp(): Promise<boolean> {
  webpSupport ??= (async () => {
    const surface = surfaceOf(1, 1);
    if (!surface) return false;
    const blob = await surface.encode("image/webp", IMAGE_QUALITY);
    return blob?.type === "image/webp";
  })();
  return webpSupport;
}

/**
 * Scales `file` to at most 2048 px on its longer side and re-encodes it
 * (WebP, else JPEG on white), keeping the original where that is not
 * smaller. A GIF, a small unscaled file or an undecodable file comes back
 * unchanged (undecodable: with 0×0). Never rejects.
 */
export async function compressImage(file: File): Promise<CompressedImage> {
  const unchanged = (width: number, height: number): CompressedImage => ({ blob: file, contentType: file.type, width, height, compressed: false });
  const decoded = await decodeImage(file);
  if (!decoded) return unchanged(0, 0);
  try {
    const { width, height, source } = decoded;
    if (width === 0 || height === 0) return unchanged(0, 0);
    if (file.type === "image/gif") return unchanged(width, height);
    const scale = Math.min(1, MAX_IMAGE_EDGE / Math.max(width, height));
    if (scale === 1 && file.size <= KEEP_ORIGINAL_MAX_BYTES) return unchanged(width, height);

    const targetWidth = Math.max(1, Math.round(width * scale));
    const targetHeight = Math.max(1, Math.round(height * scale));
    let type = "image/webp";
    let blob = (await canEncodeWebp()) ? await draw(source, targetWidth, targetHeight, type) : null;
    if (!blob || blob.type !== type) {
      type = "image/jpeg";
      blob = await draw(source, targetWidth, targetHeight, type, "#ffffff");
    }
    if (!blob || blob.type !== type || blob.size >= file.size) return unchanged(width, height);
    return { blob, contentType: type, width: targetWidth, height: targetHeight, compressed: true };
  } finally {
    decoded.release();
  }
}
