// A voice clip inside a message. It plays the local file when this device
// has it, else the server's copy, downloaded through the shell so the audio
// element never gets a remote address. A clip whose row has not arrived yet
// is looked up again after every completed sync.

import { useCallback, useContext, useEffect, useRef, useState } from "react";
import type { AudioSegment } from "../documents/content/messageRecord";
import { formatDuration } from "../notePage/timeFormat";
import { ToastContext } from "../shell/toast/toastContext";
import { schedulePush } from "../store/pushSchedule";
import { getAudioRecord } from "../store/localStore";
import type { AudioRecord } from "../store/records";
import { onSyncComplete } from "../sync/syncSignals";
import { HttpError } from "../sync/api/httpErrors";
import { ensureAudioUploaded } from "./audioUpload";
import { useOptionalAudioPlayer } from "./AudioPlayerProvider";
import { downloadBlob, getAudioDownloadUrl } from "./blobs";
import { fileExists } from "./fileStore";

export interface VoiceChipProps {
  audioId: string;
  /** Seconds; 0 when unknown. */
  duration: number;
  segment?: AudioSegment & { transcriptHidden?: boolean };
  onTranscribe?: (audioId: string) => void;
  onToggleTranscript?: (audioId: string) => void;
}

/** How long a fetched download address is reused. */
export const DOWNLOAD_URL_REUSE_MS = 240_000;
const LONG_PRESS_MS = 450;
const LONG_PRESS_TOLERANCE_PX = 10;

type Mark = "none" | "fetching" | "notOnServer" | "addressFailed";

interface CachedAddress {
  url: string;
  fetchedAt: number;
}

function isNotFound(error: unknown): boolean {
  return error instanceof HttpError && (error.status === 404 || error.code === "BLOB_NOT_FOUND");
}

// The clip's row, loaded when shown and again after each sync while missing.
function useClipRecord(audioId: string): [AudioRecord | null | undefined, () => void] {
  const [record, setRecord] = useState<AudioRecord | null | undefined>(undefined);
  const load = useCallback(() => {
    getAudioRecord(audioId).then(setRecord, () => setRecord(null));
  }, [audioId]);
  useEffect(() => {
    load();
  }, [load]);
  useEffect(() => {
    if (record) return;
    return onSyncComplete(load);
  }, [load, record]);
  return [record, load];
}

interface ChipLabel {
  /** The accessible name. */
  label: string;
  /** The tooltip, which may say more. */
  title: string;
}

function labelOf(mark: Mark, isPlayable: boolean): ChipLabel {
  const same = (text: string) => ({ label: text, title: text });
  if (mark === "fetching") return same("正在获取录音地址");
  if (mark === "notOnServer") return { label: "服务器上没有这份录音，点按重试", title: "服务器上没有这份录音（可能从未上传成功），点按重试" };
  if (mark === "addressFailed") return same("获取播放地址失败，点按重试");
  if (!isPlayable) return same("录音尚未上传到服务器，仅在录制设备上可播放");
  return same("播放语音");
}

// Opens the menu after a touch held still for 450 ms. A move of more than
// 10 px or the context-menu gesture cancels it; the click that ends a long
// press is swallowed, so it does not also play the clip.
function useLongPress(onLongPress: () => void) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const start = useRef<{ x: number; y: number } | null>(null);
  const fired = useRef(false);
  const pointerType = useRef("mouse");
  const cancel = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    start.current = null;
  }, []);
  useEffect(() => cancel, [cancel]);
  return {
    /** Whether the click now arriving ends a long press; resets the mark. */
    takeFired(): boolean {
      const was = fired.current;
      fired.current = false;
      return was;
    },
    /** Whether the last press came from a touch screen. */
    isTouch: () => pointerType.current === "touch",
    cancel,
    handlers: {
      onPointerDown(event: React.PointerEvent) {
        fired.current = false;
        pointerType.current = event.pointerType;
        if (event.pointerType !== "touch") return;
        cancel();
        start.current = { x: event.clientX, y: event.clientY };
        timer.current = setTimeout(() => {
          timer.current = null;
          fired.current = true;
          onLongPress();
        }, LONG_PRESS_MS);
      },
      onPointerMove(event: React.PointerEvent) {
        const from = start.current;
        if (from && Math.hypot(event.clientX - from.x, event.clientY - from.y) > LONG_PRESS_TOLERANCE_PX) cancel();
      },
      onPointerUp: cancel,
      onPointerCancel: cancel,
    },
  };
}

// Closes an open menu on a press outside it or on Escape.
function useDismiss(isOpen: boolean, container: React.RefObject<HTMLElement | null>, onClose: () => void) {
  useEffect(() => {
    if (!isOpen) return;
    const handlePointer = (event: PointerEvent) => {
      if (!container.current?.contains(event.target as Node)) onClose();
    };
    const handleKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("pointerdown", handlePointer);
    document.addEventListener("keydown", handleKey);
    return () => {
      document.removeEventListener("pointerdown", handlePointer);
      document.removeEventListener("keydown", handleKey);
    };
  }, [container, isOpen, onClose]);
}

export function VoiceChip({ audioId, duration, segment, onTranscribe, onToggleTranscript }: VoiceChipProps) {
  const player = useOptionalAudioPlayer();
  const toast = useContext(ToastContext);
  const [record, reload] = useClipRecord(audioId);
  const [mark, setMark] = useState<Mark>("none");
  const [isUploading, setUploading] = useState(false);
  const [isMenuOpen, setMenuOpen] = useState(false);
  const address = useRef<CachedAddress | null>(null);
  const container = useRef<HTMLSpanElement>(null);

  const isLocal = Boolean(record?.uri);
  const isUploaded = Boolean(record?.blobSha256);
  const isPlayable = isLocal || isUploaded;
  const isCurrent = player?.current?.audioId === audioId;
  const isPlaying = isCurrent && player?.playing;
  const seconds = duration || record?.duration || 0;
  const { label, title } = labelOf(mark, isPlayable);
  const transcript = segment?.transcript?.trim();

  const serverAddress = async (sha256: string): Promise<string> => {
    const cached = address.current;
    if (cached && Date.now() - cached.fetchedAt < DOWNLOAD_URL_REUSE_MS) return cached.url;
    const url = await getAudioDownloadUrl(sha256);
    address.current = { url, fetchedAt: Date.now() };
    return url;
  };

  const handleTap = async () => {
    if (!player || mark === "fetching") return;
    if (isCurrent) {
      if (player.playing) player.pause();
      else player.resume();
      return;
    }
    if (record?.uri && (/^https?:/.test(record.uri) || (await fileExists(record.uri)))) {
      setMark("none");
      await player.play({ audioId, uri: record.uri, duration: seconds });
      return;
    }
    if (!record?.blobSha256) {
      setMark("addressFailed");
      return;
    }
    setMark("fetching");
    try {
      const blob = await downloadBlob(await serverAddress(record.blobSha256));
      setMark("none");
      await player.play({ audioId, uri: URL.createObjectURL(blob), duration: seconds });
    } catch (error) {
      if (isNotFound(error)) {
        address.current = null;
        setMark("notOnServer");
      } else {
        setMark("addressFailed");
      }
    }
  };

  const handleUpload = async () => {
    setUploading(true);
    try {
      if (!(await ensureAudioUploaded(audioId).catch(() => false))) {
        toast?.error("上传失败，稍后会自动再试");
        return;
      }
      schedulePush();
      setMark("none");
      address.current = null;
      reload();
      toast?.success("已上传，其他设备可以播放了");
    } finally {
      setUploading(false);
    }
  };

  const canTranscribe = !transcript && Boolean(onTranscribe);
  const canToggle = Boolean(transcript) && Boolean(onToggleTranscript);
  const hasMenu = canTranscribe || canToggle;
  const closeMenu = useCallback(() => setMenuOpen(false), []);
  const longPress = useLongPress(() => {
    if (hasMenu) setMenuOpen(true);
  });
  useDismiss(isMenuOpen, container, closeMenu);

  return (
    <span ref={container} className="relative inline-flex max-w-full flex-col gap-1 align-top" data-audio-id={audioId}>
      <span className="inline-flex items-center gap-1.5">
        <button
          type="button"
          disabled={!player || (!isPlayable && mark === "none")}
          title={title}
          aria-label={label}
          aria-pressed={isPlaying || undefined}
          {...longPress.handlers}
          onClick={() => {
            if (!longPress.takeFired()) void handleTap();
          }}
          onDoubleClick={() => {
            if (hasMenu && !longPress.isTouch()) setMenuOpen(true);
          }}
          onContextMenu={(event) => {
            longPress.cancel();
            // Our own menu stands in for the engine's over a clip.
            if (hasMenu) event.preventDefault();
          }}
          className={`inline-flex w-fit items-center gap-1.5 rounded-full px-3 py-1 text-sm transition-colors disabled:cursor-not-allowed ${
            isPlaying
              ? "bg-sky-600 text-white"
              : isPlayable
                ? "bg-sky-50 text-sky-800 hover:bg-sky-100 dark:bg-sky-950 dark:text-sky-200 dark:hover:bg-sky-900"
                : "bg-neutral-100 text-neutral-500 dark:bg-neutral-800 dark:text-neutral-400"
          }`}
        >
          {mark === "fetching" ? (
            <span aria-hidden className="h-3.5 w-3.5 animate-spin rounded-full border-2 border-current border-t-transparent" />
          ) : (
            <span aria-hidden>{isPlaying ? "❚❚" : mark === "none" ? "🎙" : "⚠"}</span>
          )}
          语音
          <span className="tabular-nums opacity-80">{formatDuration(seconds)}</span>
        </button>
        {isLocal && !isUploaded && (
          <button
            type="button"
            disabled={isUploading}
            title="这段录音只在本机，点按上传到服务器后其他设备才能播放"
            onClick={() => void handleUpload()}
            className="rounded-full border border-neutral-300 px-2 py-0.5 text-xs text-neutral-600 hover:bg-neutral-100 disabled:opacity-60 dark:border-neutral-600 dark:text-neutral-300 dark:hover:bg-neutral-800"
          >
            {isUploading ? "上传中" : "上传"}
          </button>
        )}
      </span>
      {isMenuOpen && (
        <span
          role="menu"
          className="absolute left-0 top-full z-10 mt-1 flex min-w-28 flex-col rounded-lg border border-neutral-200 bg-white py-1 text-sm shadow-lg dark:border-neutral-700 dark:bg-neutral-900"
        >
          {canTranscribe && (
            <ChipMenuItem label="转文字" onChoose={() => { setMenuOpen(false); onTranscribe?.(audioId); }} />
          )}
          {canToggle && (
            <ChipMenuItem
              label={segment?.transcriptHidden ? "显示转写" : "隐藏转写"}
              onChoose={() => { setMenuOpen(false); onToggleTranscript?.(audioId); }}
            />
          )}
        </span>
      )}
      {transcript && !segment?.transcriptHidden && <span className="text-sm text-neutral-600 dark:text-neutral-300">{transcript}</span>}
    </span>
  );
}

function ChipMenuItem({ label, onChoose }: { label: string; onChoose: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      className="px-3 py-1.5 text-left hover:bg-neutral-100 dark:hover:bg-neutral-800"
      onClick={onChoose}
    >
      {label}
    </button>
  );
}
