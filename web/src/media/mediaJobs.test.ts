import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { serverEntity } from "../sync/testing/engineDevice";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { NOTE_ID, setUpMediaTests } from "./testing/mediaTest";

type JobsModule = typeof import("./mediaJobs");
type BlobsModule = typeof import("./blobs");
type FileStoreModule = typeof import("./fileStore");
type LocalStoreModule = typeof import("../store/localStore");
type OpenNoteDocsModule = typeof import("../documents/crdt/openNoteDocs");
type MessageOpsModule = typeof import("../documents/crdt/messageOps");
type DocToMessagesModule = typeof import("../documents/content/docToMessages");

const media = setUpMediaTests();
const DAY = 86_400_000;

afterEach(() => {
  vi.restoreAllMocks();
});

const jobs = () => media.load<JobsModule>("media/mediaJobs");
const storeImage = (name: string) => media.writeMediaFile("media", name, ".jpg");
const mediaFiles = async () => (await readdir(join(media.files.folder, "media"))).sort();

async function hashOfFile(path: string) {
  const { sha256Hex } = await media.load<BlobsModule>("media/blobs");
  const { readFile } = await media.load<FileStoreModule>("media/fileStore");
  return sha256Hex(await readFile(path));
}

// The note's messages as its live document holds them.
async function docMessages() {
  const doc = await (await media.load<OpenNoteDocsModule>("documents/crdt/openNoteDocs")).openNoteDoc(NOTE_ID);
  return (await media.load<DocToMessagesModule>("documents/content/docToMessages")).docToMessages(doc, NOTE_ID);
}

describe("the catch-up", () => {
  it("uploads clips and images that stayed local", async () => {
    const localUri = await storeImage("photo");
    const blockId = await media.addBlock([{ type: "image", localUri, contentType: "image/jpeg" }, { type: "text", text: "photo" }]);
    const clipPath = await media.writeMediaFile("audio", "clip", ".m4a", "clip bytes");
    const store = await media.load<LocalStoreModule>("store/localStore");
    await store.addAudioRecord({ id: "clip", uri: clipPath, duration: 5, transcriptStatus: "none", createdAt: 1, workspaceId: "w" }, { skipSync: true });

    expect(await (await jobs()).runMediaCatchUp()).toEqual({ uploaded: 2, failed: 0 });
    const block = await store.getMessageById(blockId);
    expect(block?.segments).toEqual([
      { type: "image", localUri, contentType: "image/jpeg", sha256: await hashOfFile(localUri) },
      { type: "text", text: "photo" },
    ]);
    const clip = await store.getAudioRecord("clip");
    expect([clip?.blobSha256, clip?.contentType]).toEqual([await hashOfFile(clipPath), "audio/mp4"]);
    // The clip's row, now with its hash, is pushed without waiting for another sync.
    await vi.waitFor(async () => expect(await serverEntity(media.server, "audio", "clip")).toMatchObject({ record: { blobSha256: clip?.blobSha256 } }), { timeout: 10_000 });
    expect(await (await jobs()).runMediaCatchUp()).toEqual({ uploaded: 0, failed: 1 });
  });

  it("puts the hash onto the image node of the document too, and pushes it", async () => {
    const first = await storeImage("first");
    const second = "media/never-written.jpg";
    const blockId = await media.addBlock([
      { type: "image", localUri: first, contentType: "image/jpeg", width: 40, height: 30 },
      { type: "text", text: "two photos" },
      { type: "image", localUri: second, contentType: "image/jpeg" },
    ]);
    const before = (await docMessages()).find((message) => message.id === blockId);
    const since = await lastRequestSeq(media.server);

    expect(await (await jobs()).uploadImagesOfMessage(blockId)).toBe(1);
    const sha256 = await hashOfFile(first);
    const after = (await docMessages()).find((message) => message.id === blockId);
    expect(after?.segments).toEqual([{ ...before!.segments[0], sha256 }, ...before!.segments.slice(1)]);
    expect(after?.text).toBe(before?.text);
    const journal = await media.sql<{ origin: string }>("SELECT origin FROM crdt_updates WHERE chatId = ? ORDER BY createdAt, rowid", [NOTE_ID]);
    expect(journal.at(-1)?.origin).toBe("media");

    await vi.waitFor(async () => {
      const pushes = (await requestsSince(media.server, since)).filter((entry) => entry.path === `/v3/crdt/${NOTE_ID}/updates`);
      expect(pushes.map((entry) => entry.status)).toContain(200);
      expect((await media.sql("SELECT id FROM crdt_updates WHERE chatId = ? AND seq IS NULL", [NOTE_ID])).length).toBe(0);
    });
  });

  it("leaves an image node alone whose file is not the one uploaded", async () => {
    const localUri = await storeImage("moved");
    const blockId = await media.addBlock([{ type: "image", localUri, contentType: "image/jpeg" }]);
    const doc = await (await media.load<OpenNoteDocsModule>("documents/crdt/openNoteDocs")).openNoteDoc(NOTE_ID);
    const { findMessage } = await media.load<typeof import("../documents/editing/messageNodes")>("documents/editing/messageNodes");
    const image = findMessage(doc, blockId)!.toArray()[0] as import("yjs").XmlElement;
    doc.transact(() => image.setAttribute("localUri", "media/elsewhere.jpg"));

    expect(await (await jobs()).uploadImagesOfMessage(blockId)).toBe(1);
    expect(image.getAttribute("sha256")).toBeFalsy();
    const store = await media.load<LocalStoreModule>("store/localStore");
    expect((await store.getMessageById(blockId))?.segments?.[0]).toMatchObject({ sha256: await hashOfFile(localUri) });
  });
});

describe("reuploadBlobs", () => {
  it("uploads again at most five of the files the server lacks", async () => {
    const shas: string[] = [];
    for (let i = 0; i < 8; i += 1) {
      const localUri = await storeImage(`lost-${i}`);
      const sha256 = await hashOfFile(localUri);
      shas.push(sha256);
      await media.addBlock([{ type: "image", localUri, sha256 }]);
    }
    const since = await lastRequestSeq(media.server);
    expect(await (await jobs()).reuploadBlobs([...shas, "not-a-hash"])).toBe(5);
    expect((await requestsSince(media.server, since)).filter((entry) => entry.method === "PUT")).toHaveLength(5);
    expect(await (await jobs()).reuploadBlobs(["nothing"])).toBe(0);
  });

  it("uploads a lost clip again", async () => {
    const uri = await media.writeMediaFile("audio", "lost", ".webm", "lost clip");
    const sha = await hashOfFile(uri);
    const store = await media.load<LocalStoreModule>("store/localStore");
    await store.addAudioRecord({ id: "lost", uri, duration: 2, createdAt: 1, blobSha256: sha }, { skipSync: true });
    expect(await (await jobs()).reuploadBlobs([sha])).toBe(1);
    expect((await media.server.api("GET", `/v3/blobs/audio/${sha}/download-url`, { token: media.account.accessToken })).status).toBe(200);
  });
});

describe("collectLocalMedia", () => {
  it("deletes old unreferenced images only, once a day", async () => {
    const unreferenced = await storeImage("unreferenced");
    const fresh = await storeImage("fresh");
    const referenced = await storeImage("referenced");
    const slashed = await storeImage("slashed");
    const clip = await media.writeMediaFile("audio", "clip", ".m4a");
    for (const path of [unreferenced, referenced, slashed, clip]) await media.files.age(path, 2 * DAY);
    await media.addBlock([{ type: "image", localUri: referenced }, { type: "text", text: "x" }]);
    await media.addBlock([{ type: "image", localUri: `/${slashed}` }]);

    expect(await (await jobs()).collectLocalMedia()).toEqual({ scanned: 4, deleted: 1 });
    expect(await mediaFiles()).toEqual(["fresh.jpg", "referenced.jpg", "slashed.jpg"]);
    expect(await readdir(join(media.files.folder, "audio"))).toEqual(["clip.m4a"]);

    await media.files.age(fresh, 2 * DAY);
    expect(await (await jobs()).collectLocalMedia()).toEqual({ scanned: 0, deleted: 0, reason: "今天已经清理过" });
    expect((await mediaFiles()).length).toBe(3);
    expect(await (await jobs()).collectLocalMedia(Date.now() + DAY + 1)).toEqual({ scanned: 3, deleted: 1 });
  });

  it.each([["not JSON", "[{"], ["not a list", '{"type":"image"}']])("deletes nothing while a live block is %s", async (_name, segments) => {
    await media.files.age(await storeImage("old"), 2 * DAY);
    await media.addBlock([{ type: "text", text: "fine" }]);
    await media.addBlock(segments);
    expect(await (await jobs()).collectLocalMedia()).toEqual({ scanned: 1, deleted: 0 });
    expect(await mediaFiles()).toEqual(["old.jpg"]);
  });

  it("keeps an image that only a document refers to so far", async () => {
    const inDoc = await storeImage("in-doc");
    const gone = await storeImage("gone");
    await media.files.age(inDoc, 2 * DAY);
    await media.files.age(gone, 2 * DAY);
    const { appendMessageToDoc } = await media.load<MessageOpsModule>("documents/crdt/messageOps");
    await appendMessageToDoc(NOTE_ID, { id: "unprojected", chatId: NOTE_ID, role: "user", text: "", timestamp: 5, segments: [{ type: "image", localUri: `/${inDoc}` }] });
    expect(await media.sql("SELECT id FROM block_index WHERE id = 'unprojected'")).toEqual([]);

    expect(await (await jobs()).collectLocalMedia()).toEqual({ scanned: 2, deleted: 1 });
    expect(await mediaFiles()).toEqual(["in-doc.jpg"]);
  });

  it("logs a file it cannot delete and goes on", async () => {
    const stuck = await storeImage("stuck");
    const loose = await storeImage("loose");
    for (const path of [stuck, loose]) await media.files.age(path, 2 * DAY);
    media.files.refuseDelete(stuck);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    expect(await (await jobs()).collectLocalMedia()).toEqual({ scanned: 2, deleted: 1 });
    expect(await mediaFiles()).toEqual(["stuck.jpg"]);
    expect(warn).toHaveBeenCalledWith("[media-gc] 删除失败:", stuck, expect.stringContaining("in use"));
  });
});
