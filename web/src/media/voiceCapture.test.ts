import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordingFormat, VoiceCapture } from "./voiceCapture";

// A recorder that behaves as WebKitGTK's does at worst: its periodic chunks
// hold what was recorded since the last one, and the data event of `stop`
// comes empty, so whatever `requestData` did not fetch is lost.
class EngineRecorder extends EventTarget {
  static instances: EngineRecorder[] = [];
  static isTypeSupported = (type: string) => type === "audio/mp4";
  state: RecordingState = "inactive";
  readonly mimeType: string;
  private unsent: string[] = [];

  constructor(_stream: MediaStream, options: MediaRecorderOptions) {
    super();
    this.mimeType = options.mimeType ?? "";
    EngineRecorder.instances.push(this);
  }
  start() {
    this.state = "recording";
  }
  /** The engine records `bytes`. */
  record(bytes: string) {
    this.unsent.push(bytes);
  }
  /** The 250 ms chunk. */
  tick() {
    this.deliver(this.unsent.splice(0).join(""));
  }
  requestData() {
    setTimeout(() => this.tick(), 5);
  }
  stop() {
    this.state = "inactive";
    setTimeout(() => {
      this.deliver("");
      this.dispatchEvent(new Event("stop"));
    }, 5);
  }
  private deliver(bytes: string) {
    this.dispatchEvent(Object.assign(new Event("dataavailable"), { data: new Blob([bytes], { type: this.mimeType }) }));
  }
}

function microphone() {
  const track = { stop: vi.fn() };
  const stream = { getTracks: () => [track] } as unknown as MediaStream;
  return { track, getUserMedia: vi.fn(async () => stream) };
}

let mic: ReturnType<typeof microphone>;
const callbacks = { onDuration: vi.fn(), onLevel: vi.fn() };

beforeEach(() => {
  EngineRecorder.instances = [];
  mic = microphone();
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: mic.getUserMedia } });
  vi.stubGlobal("MediaRecorder", EngineRecorder);
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("VoiceCapture", () => {
  it("keeps the whole recording though the stop's data event comes empty", async () => {
    const capture = await VoiceCapture.start(callbacks);
    const recorder = EngineRecorder.instances[0];
    recorder.record("ftyp-moov|");
    recorder.tick();
    recorder.record("fragment-1|");
    recorder.tick();
    recorder.record("the-last-fragment");

    const captured = await capture.finish();
    expect(await captured.blob.text()).toBe("ftyp-moov|fragment-1|the-last-fragment");
    expect(captured.mimeType).toBe("audio/mp4");
    expect(captured.blob.type).toBe("audio/mp4");
    expect(mic.track.stop).toHaveBeenCalled();
  });

  it("opens the microphone with one channel and the voice filters", async () => {
    (await VoiceCapture.start(callbacks)).release();
    expect(mic.getUserMedia).toHaveBeenCalledWith({ audio: { echoCancellation: true, noiseSuppression: true, channelCount: 1 } });
    expect(mic.track.stop).toHaveBeenCalled();
  });

  it("releases the microphone when the recorder cannot start", async () => {
    vi.stubGlobal(
      "MediaRecorder",
      Object.assign(
        function Refusing() {
          throw new Error("NotSupportedError");
        },
        { isTypeSupported: () => false },
      ),
    );
    await expect(VoiceCapture.start(callbacks)).rejects.toThrow("NotSupportedError");
    expect(mic.track.stop).toHaveBeenCalled();
  });

  it("rejects when the microphone is refused", async () => {
    mic.getUserMedia.mockRejectedValueOnce(new Error("NotAllowedError"));
    await expect(VoiceCapture.start(callbacks)).rejects.toThrow("NotAllowedError");
  });
});

describe("recordingFormat", () => {
  it.each([
    [["audio/webm;codecs=opus", "audio/webm", "audio/mp4"], "audio/webm;codecs=opus"],
    [["audio/mp4", "audio/ogg;codecs=opus"], "audio/mp4"],
    [["audio/ogg;codecs=opus"], "audio/ogg;codecs=opus"],
    [["audio/wav"], undefined],
  ])("with %j supported picks %s", (supported, expected) => {
    expect(recordingFormat((type) => supported.includes(type))).toBe(expected);
  });
});
