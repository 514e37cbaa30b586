import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { AuthResult } from "../../test-fixtures/sync-server/startSyncServer.js";
import { setupSyncTestServer } from "../sync/testing/syncTestServer";
import { openSyncDevice, type SyncDevice } from "../testing/syncDevice";
import { openPrivateFileSystem, type PrivateFileSystem } from "./testing/privateFileSystem";
import { clipFormat } from "./voiceClips";

type VoiceClipsModule = typeof import("./voiceClips");
type LocalStoreModule = typeof import("../store/localStore");
type DatabaseModule = typeof import("../store/database");

const sync = setupSyncTestServer();
let alice: AuthResult;
let device: SyncDevice;
let files: PrivateFileSystem;
let clips: VoiceClipsModule;
let store: LocalStoreModule;

const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

beforeAll(async () => {
  alice = await sync.server.createUser("alice");
});

async function openDevice(signedIn: boolean) {
  device = sync.track(await openSyncDevice(sync.server, signedIn ? { account: alice } : {}));
  files = await openPrivateFileSystem(device);
  clips = await device.load<VoiceClipsModule>("media/voiceClips");
  store = await device.load<LocalStoreModule>("store/localStore");
  // The note lives in the older of two workspaces.
  await store.addWorkspace({ id: "ws-note", name: "共享", createdAt: 1, updatedAt: 1 });
  await store.addWorkspace({ id: "ws-newest", name: "个人", createdAt: 2, updatedAt: 2 });
  await store.addChat({ id: "note", workspaceId: "ws-note", title: "n", createdAt: 1, updatedAt: 1 });
}

afterEach(async () => {
  await files.close();
});

const recording = (seconds: number, bytes = "recorded bytes", mimeType = "audio/mp4") => ({
  blob: new Blob([bytes], { type: mimeType }),
  mimeType,
  seconds,
});
const storedAudio = () => readdir(join(files.folder, "audio")).catch(() => []);

async function sql<T>(statement: string): Promise<T[]> {
  const db = await (await device.load<DatabaseModule>("store/database")).getDatabase();
  return db.getAllAsync<T>(statement);
}
const clipOutbox = () => sql<{ operation: string }>("SELECT operation FROM sync_outbox_v2 WHERE entityType IN ('audio', 'audio_record')");

describe("keepVoiceClip", () => {
  beforeEach(() => openDevice(false));

  it("files the clip under its note's workspace, as audio/<uuid>.m4a, with no sync record", async () => {
    const clip = await clips.keepVoiceClip(recording(5.04), "note");
    expect(clip?.uri).toMatch(new RegExp(`^audio/${UUID}\\.m4a$`));
    expect(clip?.uri).toBe(`audio/${clip?.audioId}.m4a`);
    expect(clip?.duration).toBe(5.04);
    expect(await clip?.upload).toBe(false);
    expect(await store.getAudioRecord(clip!.audioId)).toMatchObject({
      uri: clip?.uri,
      duration: 5.04,
      transcriptStatus: "none",
      contentType: "audio/mp4",
      sizeBytes: "recorded bytes".length,
      workspaceId: "ws-note",
    });
    expect(await storedAudio()).toEqual([`${clip?.audioId}.m4a`]);
    expect(await clipOutbox()).toEqual([]);
  });

  it.each([
    ["shorter than 0.3 s", recording(0.2)],
    ["empty", recording(4, "")],
  ])("keeps nothing of a recording %s", async (_name, captured) => {
    expect(await clips.keepVoiceClip(captured, "note")).toBeNull();
    expect(await storedAudio()).toEqual([]);
    expect(await sql("SELECT id FROM audio_records")).toEqual([]);
  });

  it("removes the file when the row cannot be written", async () => {
    await sql("DROP TABLE audio_records");
    await expect(clips.keepVoiceClip(recording(2), "note")).rejects.toThrow();
    expect(await storedAudio()).toEqual([]);
  });
});

describe("keepVoiceClip signed in", () => {
  beforeEach(() => openDevice(true));

  it("records the clip for sync once the server holds its bytes", async () => {
    const clip = await clips.keepVoiceClip(recording(3, "clip on the server"), "note");
    expect(await clip?.upload).toBe(true);
    const row = await store.getAudioRecord(clip!.audioId);
    expect(row?.blobSha256).toMatch(/^[0-9a-f]{64}$/);
    expect((await clipOutbox()).length).toBe(1);
    const stored = await readFile(join(files.folder, clip!.uri));
    const download = await sync.server.api("GET", `/v3/blobs/audio/${row?.blobSha256}/download-url`, { token: alice.accessToken });
    expect(download.status).toBe(200);
    const bytes = await (await fetch(String(download.json.downloadUrl))).arrayBuffer();
    expect(Buffer.from(bytes)).toEqual(stored);
  });
});

describe("clipFormat", () => {
  it.each([
    ["audio/webm;codecs=opus", "audio/webm", ".webm"],
    ["audio/mp4", "audio/mp4", ".m4a"],
    ["Audio/MP4; codecs=mp4a.40.2", "audio/mp4", ".m4a"],
    ["audio/ogg;codecs=opus", "audio/ogg", ".ogg"],
    ["audio/wav", "audio/webm", ".webm"],
    ["", "audio/webm", ".webm"],
  ])("%s is stored as %s (%s)", (mimeType, contentType, extension) => {
    expect(clipFormat(mimeType)).toEqual({ contentType, extension });
  });
});
