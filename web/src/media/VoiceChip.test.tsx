// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Blob as NodeBlob } from "node:buffer";
import { URL as NodeUrl } from "node:url";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startSyncServer, type AuthResult, type SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { openSyncDevice, type SyncDevice } from "../testing/syncDevice";

type ChipModule = typeof import("./VoiceChip");
type PlayerModule = typeof import("./AudioPlayerProvider");
type BlobsModule = typeof import("./blobs");
type LocalStoreModule = typeof import("../store/localStore");

let server: SyncServerProcess;
let alice: AuthResult;
let device: SyncDevice;

// The document's URL makes no object URLs; Node's own one does.
const documentUrl = globalThis.URL as unknown as { createObjectURL?: unknown; revokeObjectURL?: unknown };
documentUrl.createObjectURL = NodeUrl.createObjectURL;
documentUrl.revokeObjectURL = NodeUrl.revokeObjectURL;

beforeAll(async () => {
  server = await startSyncServer();
  alice = await server.createUser("alice");
});

beforeEach(async () => {
  device = await openSyncDevice(server, { account: alice });
});

afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await server.control("DELETE", "/faults");
  await device.close();
});

afterAll(async () => {
  await server.stop();
});

async function seedClip(id: string, sha256: string) {
  const store = await device.load<LocalStoreModule>("store/localStore");
  await store.addAudioRecord({ id, uri: "", duration: 5, createdAt: 1, blobSha256: sha256, contentType: "audio/mp4" }, { skipSync: true });
}

async function renderChip(audioId: string) {
  const { VoiceChip } = await device.load<ChipModule>("media/VoiceChip");
  const { AudioPlayerProvider, AudioPlayerBar } = await device.load<PlayerModule>("media/AudioPlayerProvider");
  render(
    <AudioPlayerProvider>
      <VoiceChip audioId={audioId} duration={5} />
      <AudioPlayerBar withBottomInset={false} />
    </AudioPlayerProvider>,
  );
}

const addressRequests = async (since: number) =>
  (await requestsSince(server, since)).filter((entry) => entry.path.endsWith("/download-url")).length;

describe("VoiceChip", () => {
  it("plays a clip from the server and reuses its address for four minutes", async () => {
    const { uploadBlob } = await device.load<BlobsModule>("media/blobs");
    const uploaded = await uploadBlob("audio", new NodeBlob(["clip"]) as Blob, "audio/mp4");
    await seedClip("remote", uploaded!.sha256);
    vi.useFakeTimers({ toFake: ["Date"], now: Date.now() });
    const since = await lastRequestSeq(server);
    await renderChip("remote");

    const chip = await screen.findByRole("button", { name: "播放语音" });
    expect(chip.textContent).toContain("0:05");
    fireEvent.click(chip);
    await screen.findByTestId("audio-player-bar");
    expect(screen.getByTestId("audio-player-time").textContent).toBe("0:00 / 0:05");
    expect(await addressRequests(since)).toBe(1);
    const speed = screen.getByTitle("播放速度");
    const rates = [speed.textContent];
    for (let i = 0; i < 3; i += 1) {
      fireEvent.click(speed);
      rates.push(speed.textContent);
    }
    expect(rates).toEqual(["1x", "2x", "0.5x", "1x"]);

    fireEvent.click(screen.getByTitle("停止"));
    vi.setSystemTime(Date.now() + 239_000);
    fireEvent.click(chip);
    await screen.findByTestId("audio-player-bar");
    expect(await addressRequests(since)).toBe(1);

    fireEvent.click(screen.getByTitle("停止"));
    vi.setSystemTime(Date.now() + 2_000);
    fireEvent.click(chip);
    await screen.findByTestId("audio-player-bar");
    await waitFor(async () => expect(await addressRequests(since)).toBe(2));
  });

  it("tells a clip the server lacks from an address that failed", async () => {
    await seedClip("missing", "c".repeat(64));
    await renderChip("missing");
    fireEvent.click(await screen.findByRole("button", { name: "播放语音" }));
    await screen.findByRole("button", { name: "服务器上没有这份录音（可能从未上传成功），点按重试" });

    await server.control("POST", "/faults", { kind: "status", method: "GET", path: "/v3/blobs/**", status: 500 });
    fireEvent.click(screen.getByRole("button", { name: /服务器上没有这份录音/ }));
    await screen.findByRole("button", { name: "获取播放地址失败，点按重试" });
  });

  it("is disabled while no copy is known", async () => {
    const store = await device.load<LocalStoreModule>("store/localStore");
    await store.addAudioRecord({ id: "nowhere", uri: "", duration: 3, createdAt: 1 }, { skipSync: true });
    await renderChip("nowhere");
    const chip = await screen.findByRole("button", { name: "录音尚未上传到服务器，仅在录制设备上可播放" });
    expect((chip as HTMLButtonElement).disabled).toBe(true);
  });
});
