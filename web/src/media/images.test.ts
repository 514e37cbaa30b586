import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { openSyncDevice } from "../testing/syncDevice";
import { setUpMediaTests } from "./testing/mediaTest";
import { openPrivateFileSystem } from "./testing/privateFileSystem";

type ImagesModule = typeof import("./images");
type BlobsModule = typeof import("./blobs");

const media = setUpMediaTests();
let images: ImagesModule;

beforeEach(async () => {
  images = await media.load<ImagesModule>("media/images");
});

const MIB = 1024 * 1024;
const fileOf = (size: number, type: string, fill = 1) => new File([new Uint8Array(size).fill(fill)], "picked", { type });
const storedMedia = () => readdir(join(media.files.folder, "media")).catch(() => []);

describe("prepareImage", () => {
  it.each([
    ["a text file", fileOf(10, "text/plain"), "只能插入图片"],
    ["a file over 24 MiB", fileOf(24 * MIB + 1, "image/png"), "图片超过 24MB"],
    ["an unsupported image type", fileOf(10, "image/bmp"), "不支持的类型 image/bmp（支持 JPEG / PNG / WebP / GIF）"],
    ["a GIF still over 8 MiB", fileOf(8 * MIB + 1, "image/gif"), "图片压缩后仍超过 8MB"],
  ])("refuses %s and stores nothing", async (_name, file, message) => {
    await expect(images.prepareImage(file)).rejects.toThrow(message);
    expect(await storedMedia()).toEqual([]);
  });

  it("keeps an image it cannot decode as it came, stored and uploaded", async () => {
    const file = fileOf(300_000, "image/jpeg", 7);
    const prepared = await images.prepareImage(file);
    const { sha256Hex, getBlobDownloadUrl, downloadBlob } = await media.load<BlobsModule>("media/blobs");
    expect(prepared).toEqual({
      localUri: expect.stringMatching(/^media\/[0-9a-f-]{36}\.jpg$/),
      sha256: await sha256Hex(file),
      contentType: "image/jpeg",
      sizeBytes: 300_000,
      width: 0,
      height: 0,
    });
    expect(await storedMedia()).toEqual([prepared.localUri.slice("media/".length)]);
    const copy = await downloadBlob(await getBlobDownloadUrl("image", prepared.sha256!));
    expect(copy.size).toBe(300_000);
  });

  it("stores the image without a hash while signed out, and the retry uploads it", async () => {
    media.device.signOut();
    const signedOut = await openSyncDevice(media.server);
    const own = await openPrivateFileSystem(signedOut);
    try {
      const ownImages = await signedOut.load<ImagesModule>("media/images");
      const prepared = await ownImages.prepareImage(fileOf(1000, "image/png", 3));
      expect(prepared.sha256).toBeUndefined();
      expect(await ownImages.retryImageUpload(prepared.localUri, "image/png")).toBeNull();
      signedOut.signIn(media.account);
      const { reloadTokens } = await signedOut.load<typeof import("../sync/api/tokenStore")>("sync/api/tokenStore");
      await reloadTokens();
      expect(await ownImages.retryImageUpload(prepared.localUri, "image/png")).toMatch(/^[0-9a-f]{64}$/);
      expect(await ownImages.retryImageUpload("media/missing.png", "image/png")).toBeNull();
    } finally {
      await own.close();
      await signedOut.close();
    }
  });
});
