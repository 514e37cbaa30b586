// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Blob as NodeBlob } from "node:buffer";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { setUpMediaTests, installNodeObjectUrls } from "./testing/mediaTest";

type ChipModule = typeof import("./VoiceChip");
type PlayerModule = typeof import("./AudioPlayerProvider");
type BlobsModule = typeof import("./blobs");
type LocalStoreModule = typeof import("../store/localStore");
type ToastModule = typeof import("../shell/toast/toastContext");
type ChipProps = Parameters<ChipModule["VoiceChip"]>[0];

installNodeObjectUrls();
const media = setUpMediaTests();

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function seedClip(id: string, fields: { uri?: string; blobSha256?: string } = {}) {
  const store = await media.load<LocalStoreModule>("store/localStore");
  await store.addAudioRecord({ id, uri: fields.uri ?? "", duration: 5, createdAt: 1, blobSha256: fields.blobSha256, contentType: "audio/mp4" }, { skipSync: true });
}

async function uploadedClip(id: string) {
  const { uploadBlob } = await media.load<BlobsModule>("media/blobs");
  const uploaded = await uploadBlob("audio", new NodeBlob([`clip ${id}`]) as Blob, "audio/mp4");
  await seedClip(id, { blobSha256: uploaded!.sha256 });
}

const toasts: [string, string][] = [];

async function renderChip(audioId: string, props: Partial<ChipProps> = {}) {
  const { VoiceChip } = await media.load<ChipModule>("media/VoiceChip");
  const { AudioPlayerProvider, AudioPlayerBar } = await media.load<PlayerModule>("media/AudioPlayerProvider");
  const { ToastContext } = await media.load<ToastModule>("shell/toast/toastContext");
  toasts.length = 0;
  const record = (kind: string) => (text: string) => toasts.push([kind, text]);
  const toast = { show: record("info"), success: record("success"), error: record("error"), info: record("info") };
  return render(
    <ToastContext.Provider value={toast as never}>
      <AudioPlayerProvider>
        <VoiceChip audioId={audioId} duration={5} {...props} />
        <AudioPlayerBar withBottomInset={false} />
      </AudioPlayerProvider>
    </ToastContext.Provider>,
  );
}

const addressRequests = async (since: number) =>
  (await requestsSince(media.server, since)).filter((entry) => entry.path.endsWith("/download-url")).length;

describe("playing", () => {
  it("plays a clip from the server and reuses its address for four minutes", async () => {
    await uploadedClip("remote");
    vi.useFakeTimers({ toFake: ["Date"], now: Date.now() });
    const since = await lastRequestSeq(media.server);
    await renderChip("remote");

    const chip = await screen.findByRole("button", { name: "播放语音" });
    expect(chip.textContent).toContain("语音");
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

  it("tells a clip the server lacks from an address that failed, and fetches again on the next tap", async () => {
    await seedClip("missing", { blobSha256: "c".repeat(64) });
    await renderChip("missing");
    const since = await lastRequestSeq(media.server);
    fireEvent.click(await screen.findByRole("button", { name: "播放语音" }));
    const missing = await screen.findByRole("button", { name: "服务器上没有这份录音，点按重试" });
    expect(missing.title).toBe("服务器上没有这份录音（可能从未上传成功），点按重试");
    expect((missing as HTMLButtonElement).disabled).toBe(false);

    await media.server.control("POST", "/faults", { kind: "status", method: "GET", path: "/v3/blobs/**", status: 500 });
    fireEvent.click(missing);
    const failed = await screen.findByRole("button", { name: "获取播放地址失败，点按重试" });
    expect(failed.title).toBe("获取播放地址失败，点按重试");
    expect(await addressRequests(since)).toBe(2);
  });

  it.each([
    ["no copy anywhere", "录音尚未上传到服务器，仅在录制设备上可播放", {}, true],
    ["a local file only", "播放语音", { uri: "audio/here.m4a" }, false],
  ])("with %s reads %j", async (_name, label, fields, isDisabled) => {
    await seedClip("clip", fields);
    await renderChip("clip");
    const chip = await screen.findByRole("button", { name: label });
    expect((chip as HTMLButtonElement).disabled).toBe(isDisabled);
  });
});

describe("uploading from the chip", () => {
  it("uploads a clip that is only here, and says so", async () => {
    const uri = await media.writeMediaFile("audio", "here", ".m4a", "local clip");
    await seedClip("here", { uri });
    await renderChip("here");
    const upload = await screen.findByRole("button", { name: "上传" });
    expect(upload.title).toBe("这段录音只在本机，点按上传到服务器后其他设备才能播放");
    fireEvent.click(upload);
    await waitFor(() => expect(toasts).toEqual([["success", "已上传，其他设备可以播放了"]]));
    await waitFor(() => expect(screen.queryByRole("button", { name: /^上传/ })).toBeNull());
    const store = await media.load<LocalStoreModule>("store/localStore");
    expect((await store.getAudioRecord("here"))?.blobSha256).toMatch(/^[0-9a-f]{64}$/);
  });

  it("keeps the button after a failed upload", async () => {
    const uri = await media.writeMediaFile("audio", "stuck", ".m4a", "stuck clip");
    await seedClip("stuck", { uri });
    await media.server.control("POST", "/faults", { kind: "status", method: "PUT", path: "/v3/blobs/**", status: 500, times: 2 });
    await media.server.control("POST", "/faults", { kind: "delay", method: "POST", path: "/v3/blobs/*/init-upload", ms: 300 });
    await renderChip("stuck");
    fireEvent.click(await screen.findByRole("button", { name: "上传" }));
    expect((await screen.findByRole("button", { name: "上传中" }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(toasts).toEqual([["error", "上传失败，稍后会自动再试"]]));
    expect(await screen.findByRole("button", { name: "上传" })).toBeTruthy();
  });
});

describe("the chip's menu", () => {
  const transcribed = { type: "audio" as const, audioId: "clip", duration: 5, transcript: "买牛奶" };

  async function chipWithMenu(props: Partial<ChipProps>) {
    await seedClip("clip", { uri: "audio/clip.m4a" });
    await renderChip("clip", props);
    return screen.findByRole("button", { name: "播放语音" });
  }

  const menuItems = () => screen.queryAllByRole("menuitem").map((item) => item.textContent);

  it.each([
    ["no transcript yet", ["转文字"], { onTranscribe: () => {} }],
    ["a shown transcript", ["隐藏转写"], { segment: transcribed, onToggleTranscript: () => {} }],
    ["a hidden transcript", ["显示转写"], { segment: { ...transcribed, transcriptHidden: true }, onToggleTranscript: () => {} }],
  ])("with %s offers %j on a double click", async (_name, items, props) => {
    fireEvent.doubleClick(await chipWithMenu(props));
    expect(menuItems()).toEqual(items);
  });

  it("shows a transcript under the chip unless hidden", async () => {
    const view = await media.load<ChipModule>("media/VoiceChip");
    await seedClip("clip", { uri: "audio/clip.m4a" });
    const shown = render(<view.VoiceChip audioId="clip" duration={5} segment={transcribed} />);
    await waitFor(() => expect(shown.container.textContent).toContain("买牛奶"));
    shown.rerender(<view.VoiceChip audioId="clip" duration={5} segment={{ ...transcribed, transcriptHidden: true }} />);
    expect(shown.container.textContent).not.toContain("买牛奶");
  });

  it("opens no menu when there is nothing to offer", async () => {
    fireEvent.doubleClick(await chipWithMenu({}));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens on a touch held for 450 ms, and not when the finger moves or lets go early", async () => {
    const onTranscribe = vi.fn();
    const chip = await chipWithMenu({ onTranscribe });
    vi.useFakeTimers();
    const touch = (type: "pointerDown" | "pointerMove" | "pointerUp", x = 0, y = 0) =>
      fireEvent[type](chip, { pointerType: "touch", clientX: x, clientY: y });

    touch("pointerDown");
    act(() => vi.advanceTimersByTime(449));
    touch("pointerUp");
    act(() => vi.advanceTimersByTime(100));
    expect(screen.queryByRole("menu")).toBeNull();

    touch("pointerDown");
    touch("pointerMove", 8, 6);
    touch("pointerMove", 9, 8);
    act(() => vi.advanceTimersByTime(450));
    expect(screen.queryByRole("menu")).toBeNull();

    touch("pointerDown", 0, 0);
    touch("pointerMove", 6, 6);
    act(() => vi.advanceTimersByTime(450));
    expect(menuItems()).toEqual(["转文字"]);
    // The click that ends the press does not play the clip.
    fireEvent.click(chip);
    expect(screen.queryByTestId("audio-player-bar")).toBeNull();
    fireEvent.click(screen.getByRole("menuitem", { name: "转文字" }));
    expect(onTranscribe).toHaveBeenCalledWith("clip");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("lets the context-menu gesture cancel a long press, and closes on a press outside", async () => {
    const chip = await chipWithMenu({ onTranscribe: () => {} });
    vi.useFakeTimers();
    fireEvent.pointerDown(chip, { pointerType: "touch" });
    fireEvent.contextMenu(chip);
    act(() => vi.advanceTimersByTime(500));
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.pointerDown(chip, { pointerType: "touch" });
    act(() => vi.advanceTimersByTime(450));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("ignores a double tap on a touch screen", async () => {
    const chip = await chipWithMenu({ onTranscribe: () => {} });
    fireEvent.pointerDown(chip, { pointerType: "touch" });
    fireEvent.pointerUp(chip, { pointerType: "touch" });
    fireEvent.doubleClick(chip);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
