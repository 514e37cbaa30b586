import { randomUUID } from "node:crypto";
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startSyncServer, type AuthResult, type SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { openSyncDevice, type SyncDevice } from "../testing/syncDevice";
import { openPrivateFileSystem, type PrivateFileSystem } from "./testing/privateFileSystem";

type JobsModule = typeof import("./mediaJobs");
type AudioUploadModule = typeof import("./audioUpload");
type FileStoreModule = typeof import("./fileStore");
type BlobsModule = typeof import("./blobs");
type LocalStoreModule = typeof import("../store/localStore");
type DatabaseModule = typeof import("../store/database");

let server: SyncServerProcess;
let alice: AuthResult;
let device: SyncDevice;
let files: PrivateFileSystem;
let jobs: JobsModule;
let store: LocalStoreModule;
let fileStore: FileStoreModule;

const DAY = 86_400_000;

beforeAll(async () => {
  server = await startSyncServer();
  alice = await server.createUser("alice");
});

beforeEach(async () => {
  device = await openSyncDevice(server, { account: alice });
  files = await openPrivateFileSystem(device);
  jobs = await device.load<JobsModule>("media/mediaJobs");
  store = await device.load<LocalStoreModule>("store/localStore");
  fileStore = await device.load<FileStoreModule>("media/fileStore");
});

afterEach(async () => {
  await files.close();
  await device.close();
});

afterAll(async () => {
  await server.stop();
});

let blockCount = 0;
async function addBlock(segments: unknown[] | string) {
  const id = `block-${++blockCount}`;
  await store.addMessage({ id, chatId: "note", text: "", role: "user", timestamp: blockCount, editedAt: null, status: "sent" });
  // Written as stored text, so a test can store what does not parse.
  const db = await (await device.load<DatabaseModule>("store/database")).getDatabase();
  await db.runAsync("UPDATE block_index SET segments = ? WHERE id = ?", [typeof segments === "string" ? segments : JSON.stringify(segments), id]);
  return id;
}

async function storeImage(name: string, content = name) {
  return fileStore.writeFile("media", name, ".jpg", new Blob([content]));
}

const mediaFiles = async () => (await readdir(join(files.folder, "media"))).sort();

describe("audioTypeForExtension", () => {
  it.each([
    [".aac", "audio/aac"], [".M4A", "audio/mp4"], [".mp4", "audio/mp4"], [".mp3", "audio/mpeg"],
    [".webm", "audio/webm"], [".ogg", "audio/ogg"], [".Opus", "audio/ogg"], [".wav", undefined], ["m4a", undefined],
  ])("%s is %s", async (extension, type) => {
    const { audioTypeForExtension } = await device.load<AudioUploadModule>("media/audioUpload");
    expect(audioTypeForExtension(extension)).toBe(type);
  });
});

describe("collectLocalMedia", () => {
  it("deletes old unreferenced images only, once a day", async () => {
    const unreferenced = await storeImage("unreferenced");
    const fresh = await storeImage("fresh");
    const referenced = await storeImage("referenced");
    const slashed = await storeImage("slashed");
    const clip = await fileStore.writeFile("audio", "clip", ".m4a", new Blob(["clip"]));
    for (const path of [unreferenced, referenced, slashed, clip]) await files.age(path, 2 * DAY);
    await addBlock([{ type: "image", localUri: referenced }, { type: "text", text: "x" }]);
    await addBlock([{ type: "image", localUri: `/${slashed}` }]);

    expect(await jobs.collectLocalMedia()).toEqual({ scanned: 4, deleted: 1 });
    expect(await mediaFiles()).toEqual(["fresh.jpg", "referenced.jpg", "slashed.jpg"]);
    expect(await readdir(join(files.folder, "audio"))).toEqual(["clip.m4a"]);

    await files.age(fresh, 2 * DAY);
    expect(await jobs.collectLocalMedia()).toEqual({ scanned: 0, deleted: 0, reason: "今天已经清理过" });
    expect((await mediaFiles()).length).toBe(3);
    expect(await jobs.collectLocalMedia(Date.now() + DAY + 1)).toEqual({ scanned: 3, deleted: 1 });
  });

  it.each([["not JSON", "[{"], ["not a list", '{"type":"image"}']])("deletes nothing while a live block is %s", async (_name, segments) => {
    await files.age(await storeImage("old"), 2 * DAY);
    await addBlock(segments);
    expect(await jobs.collectLocalMedia()).toEqual({ scanned: 1, deleted: 0 });
    expect(await mediaFiles()).toEqual(["old.jpg"]);
  });
});

describe("uploads after the fact", () => {
  it("the catch-up uploads clips and images that stayed local", async () => {
    const { sha256Hex } = await device.load<BlobsModule>("media/blobs");
    const localUri = await storeImage(randomUUID());
    const blockId = await addBlock([{ type: "image", localUri, contentType: "image/jpeg" }, { type: "text", text: "photo" }]);
    const clipPath = await fileStore.writeFile("audio", "clip", ".m4a", new Blob(["clip bytes"]));
    await store.addAudioRecord({ id: "clip", uri: clipPath, duration: 5, transcriptStatus: "none", createdAt: 1, workspaceId: "w" }, { skipSync: true });

    expect(await jobs.runMediaCatchUp()).toEqual({ uploaded: 2, failed: 0 });
    const block = await store.getMessageById(blockId);
    expect(block?.segments?.[0]).toEqual({ type: "image", localUri, contentType: "image/jpeg", sha256: await sha256Hex(await fileStore.readFile(localUri)) });
    expect(block?.segments?.[1]).toEqual({ type: "text", text: "photo" });
    const clip = await store.getAudioRecord("clip");
    expect([clip?.blobSha256, clip?.contentType]).toEqual([await sha256Hex(new Blob(["clip bytes"])), "audio/mp4"]);
    expect(await jobs.runMediaCatchUp()).toEqual({ uploaded: 0, failed: 1 });
  });

  it("uploads again at most five of the files the server lacks", async () => {
    const { sha256Hex } = await device.load<BlobsModule>("media/blobs");
    const shas: string[] = [];
    for (let i = 0; i < 8; i += 1) {
      const localUri = await storeImage(`lost-${i}`);
      const sha256 = await sha256Hex(await fileStore.readFile(localUri));
      shas.push(sha256);
      await addBlock([{ type: "image", localUri, sha256 }]);
    }
    const since = await lastRequestSeq(server);
    expect(await jobs.reuploadBlobs([...shas, "not-a-hash"])).toBe(5);
    expect((await requestsSince(server, since)).filter((entry) => entry.method === "PUT")).toHaveLength(5);
    expect(await jobs.reuploadBlobs(["nothing"])).toBe(0);
  });

  it("uploads a lost clip again", async () => {
    const { sha256Hex } = await device.load<BlobsModule>("media/blobs");
    const bytes = new Blob(["lost clip"]);
    const uri = await fileStore.writeFile("audio", "lost", ".webm", bytes);
    const sha = await sha256Hex(bytes);
    await store.addAudioRecord({ id: "lost", uri, duration: 2, createdAt: 1, blobSha256: sha }, { skipSync: true });
    expect(await jobs.reuploadBlobs([sha])).toBe(1);
    expect((await server.api("GET", `/v3/blobs/audio/${sha}/download-url`, { token: alice.accessToken })).status).toBe(200);
  });
});
