// One recording from the microphone: the stream, the recorder collecting
// its chunks, the level meter and the timers. `useVoiceRecorder` holds at
// most one at a time; everything it opened is released by `finish` and
// `release`.

export const RECORDING_BIT_RATE = 32_000;
export const CHUNK_INTERVAL_MS = 250;
const ANALYSER_SIZE = 256;
const LEVEL_STEPS = 50;
const DURATION_TICK_MS = 100;
const FORMATS = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/ogg;codecs=opus"];
// How long to wait for the recorder's events before taking what arrived.
const RECORDER_EVENT_TIMEOUT_MS = 2_000;

/** The first recording format the recorder offers, or undefined for its default. */
export function recordingFormat(isTypeSupported: (type: string) => boolean): string | undefined {
  return FORMATS.find((type) => isTypeSupported(type));
}

export interface CaptureCallbacks {
  /** Every 100 ms with the time since the start. */
  onDuration(millis: number): void;
  /** Every animation frame with the input level, 0..1. */
  onLevel(level: number): void;
}

export interface CapturedAudio {
  blob: Blob;
  /** The recorder's type, parameters included ("audio/mp4"). */
  mimeType: string;
  /** Time from the start to the stop. */
  seconds: number;
}

function nextEvent(target: EventTarget, type: string): Promise<Event | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      target.removeEventListener(type, handle);
      resolve(null);
    }, RECORDER_EVENT_TIMEOUT_MS);
    const handle = (event: Event) => {
      clearTimeout(timer);
      target.removeEventListener(type, handle);
      resolve(event);
    };
    target.addEventListener(type, handle);
  });
}

// WebKitGTK 2.50.6: the data event that `stop()` fires sometimes carries no
// bytes, and the recording then loses its end (a 5 s clip plays 4.7 s).
// Asking for the data first and waiting for it makes every byte recorded
// until the stop arrive in an ordinary chunk; the stop's own event then
// adds what little came after. Delete when the stop's data event is
// reliably complete (check: 20 stops of 5 s recordings, each lasting 5 s
// ± 0.3 s after a reload).
async function flushBeforeStop(recorder: MediaRecorder): Promise<void> {
  const flushed = nextEvent(recorder, "dataavailable");
  recorder.requestData();
  await flushed;
}

class LevelMeter {
  private readonly context: AudioContext;
  private readonly analyser: AnalyserNode;
  private readonly samples: Uint8Array<ArrayBuffer>;
  private frame = 0;

  constructor(stream: MediaStream, onLevel: (level: number) => void) {
    this.context = new AudioContext();
    this.analyser = this.context.createAnalyser();
    this.analyser.fftSize = ANALYSER_SIZE;
    this.context.createMediaStreamSource(stream).connect(this.analyser);
    this.samples = new Uint8Array(this.analyser.fftSize);
    const measure = () => {
      this.analyser.getByteTimeDomainData(this.samples);
      let sum = 0;
      for (const sample of this.samples) sum += ((sample - 128) / 128) ** 2;
      // In steps of 1/50, finer than the meter's bars draw: an unchanged
      // level renders nothing, where a new value every frame would.
      onLevel(Math.round(Math.min(1, 3 * Math.sqrt(sum / this.samples.length)) * LEVEL_STEPS) / LEVEL_STEPS);
      this.frame = requestAnimationFrame(measure);
    };
    this.frame = requestAnimationFrame(measure);
  }

  close(): void {
    cancelAnimationFrame(this.frame);
    void this.context.close().catch(() => undefined);
  }
}

export class VoiceCapture {
  private readonly chunks: Blob[] = [];
  private readonly startedAt = performance.now();
  private readonly ticker: ReturnType<typeof setInterval>;
  private meter: LevelMeter | null = null;
  private isReleased = false;

  private constructor(
    private readonly stream: MediaStream,
    private readonly recorder: MediaRecorder,
    callbacks: CaptureCallbacks,
  ) {
    recorder.addEventListener("dataavailable", (event) => {
      if (event.data.size > 0) this.chunks.push(event.data);
    });
    recorder.start(CHUNK_INTERVAL_MS);
    try {
      this.meter = new LevelMeter(stream, callbacks.onLevel);
    } catch (error) {
      // Recording goes on without a level.
      console.debug("[audio] 音量表无法启动:", error);
    }
    this.ticker = setInterval(() => callbacks.onDuration(performance.now() - this.startedAt), DURATION_TICK_MS);
  }

  /**
   * Opens the microphone (echo cancellation, noise suppression, one
   * channel) and starts recording. Rejects when the microphone is refused
   * or the recorder cannot start; nothing stays open then.
   */
  static async start(callbacks: CaptureCallbacks): Promise<VoiceCapture> {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, channelCount: 1 },
    });
    try {
      const mimeType = recordingFormat((type) => MediaRecorder.isTypeSupported(type));
      const recorder = new MediaRecorder(stream, { ...(mimeType ? { mimeType } : {}), audioBitsPerSecond: RECORDING_BIT_RATE });
      return new VoiceCapture(stream, recorder, callbacks);
    } catch (error) {
      releaseStream(stream);
      throw error;
    }
  }

  /** Stops recording and answers everything recorded; releases what it opened. */
  async finish(): Promise<CapturedAudio> {
    const seconds = (performance.now() - this.startedAt) / 1000;
    try {
      if (this.recorder.state === "recording") await flushBeforeStop(this.recorder);
      if (this.recorder.state !== "inactive") {
        const stopped = nextEvent(this.recorder, "stop");
        this.recorder.stop();
        await stopped;
      }
    } finally {
      this.release();
    }
    const mimeType = this.recorder.mimeType || this.chunks[0]?.type || "audio/webm";
    return { blob: new Blob(this.chunks, { type: mimeType }), mimeType, seconds };
  }

  /** Stops without keeping anything. Idempotent. */
  release(): void {
    if (this.isReleased) return;
    this.isReleased = true;
    clearInterval(this.ticker);
    this.meter?.close();
    if (this.recorder.state !== "inactive") {
      try {
        this.recorder.stop();
      } catch {
        // Already stopping: the stream's end below ends it too.
      }
    }
    releaseStream(this.stream);
  }
}

function releaseStream(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

/** Asks for the microphone and lets it go at once; answers whether it was granted. */
export async function askMicrophone(): Promise<boolean> {
  try {
    releaseStream(await navigator.mediaDevices.getUserMedia({ audio: true }));
    return true;
  } catch (error) {
    console.warn("麦克风权限被拒绝:", error);
    return false;
  }
}
