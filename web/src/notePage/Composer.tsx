// The text area at the foot of the chat view: typing with markdown format
// buttons, voice clips as markers in the text, images, the per-note draft,
// and sending. Sending clears the composer only once the page reports the
// message stored; until then another send is refused, and a refused send
// keeps everything.

import clsx from "clsx";
import { Bold, Check, Code, ImagePlus, Italic, List, ListOrdered, Mic, Quote, Send, X } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import type { ImageSegment, Segment } from "../documents/content/messageRecord";
import { useConfirm } from "../shell/dialog/confirmContext";
import { useSendMode } from "../shell/preferences/useSendMode";
import { useToast } from "../shell/toast/toastContext";
import { FINE_POINTER_QUERY, useMediaQuery } from "../shell/useMediaQuery";
import type { ChatMessage } from "./chatMessage";
import { composerPlaceholder, isSendKey } from "./composerKeys";
import { composerMedia, type PreparedImage, type RecordedClip, type VoiceRecorder } from "./composerServices";
import { clearDraft, flushDrafts, loadDraft, saveDraft, type DraftClip } from "./drafts";
import { playHaptic } from "./haptics";
import { RecordingChoiceSheet } from "./RecordingChoiceSheet";
import { RecordingOverlay } from "./RecordingOverlay";
import { applyFormat, FORMAT_BUTTONS, type FormatKind } from "./textFormatting";
import { voiceMarker } from "./voiceMarker";
import { segmentsToText, splitEditAudio, splitVoiceMarkers } from "./voiceMarkers";

export interface ComposerProps {
  chatId: string;
  disabled: boolean;
  editingMessage?: ChatMessage | null;
  /** Leaves edit mode without saving; Escape in the text area asks for it while editing. */
  onCancelEdit?: () => void;
  /** Answers true once the message is stored; false keeps the composer as it is. */
  onSend: (text: string, segments: Segment[]) => Promise<boolean>;
  onTranscribeAudio?: (audioId: string) => void;
}

const MAX_TEXT_AREA_PX = 200;
const HOLD_CANCEL_PX = 64;
const IMAGE_TYPES = "image/jpeg,image/png,image/webp,image/gif";
// WebKit delivers the Enter that commits an input method's candidate just
// after compositionend, as an ordinary key; it belongs to the composition.
const COMPOSITION_END_GRACE_MS = 120;

const FORMAT_ICONS: Record<FormatKind, typeof Bold> = {
  bold: Bold,
  italic: Italic,
  code: Code,
  quote: Quote,
  bullet: List,
  ordered: ListOrdered,
};

const idleRecorder: VoiceRecorder = {
  startRecording: async () => false,
  stopRecording: async () => null,
  cancelRecording: async () => {},
  isRecording: false,
  durationMillis: 0,
  metering: 0,
};
const useNoRecorder: (chatId: string) => VoiceRecorder = () => idleRecorder;

function startingContent(chatId: string, editing: ChatMessage | null | undefined): { text: string; clips: DraftClip[] } {
  if (editing) return { text: editing.text, clips: splitEditAudio(editing.segments).audioInsertions };
  const draft = loadDraft(chatId);
  return { text: draft?.text ?? "", clips: draft?.audio ?? [] };
}

function Thumbnail({ image, onRemove }: { image: PreparedImage; onRemove: () => void }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const media = composerMedia();
    if (!media) return;
    let release: (() => void) | null = null;
    let isActive = true;
    media.objectUrlOf(image.localUri).then(
      (object) => {
        if (isActive) setUrl(object.url);
        release = object.release;
        if (!isActive) release();
      },
      () => undefined,
    );
    return () => {
      isActive = false;
      release?.();
    };
  }, [image.localUri]);
  return (
    <div className="relative h-16 w-16 shrink-0 overflow-hidden rounded-lg bg-neutral-100 dark:bg-neutral-800">
      {url && <img src={url} alt="" className="h-full w-full object-cover" />}
      <button
        type="button"
        onClick={onRemove}
        title="移除这张图片"
        aria-label="移除这张图片"
        className="absolute top-0.5 right-0.5 rounded-full bg-black/60 p-0.5 text-white hover:bg-black/80"
      >
        <X size={12} />
      </button>
    </div>
  );
}

export function Composer({ chatId, disabled, editingMessage, onCancelEdit, onSend, onTranscribeAudio }: ComposerProps) {
  const media = composerMedia();
  const useRecorder = media?.useVoiceRecorder ?? useNoRecorder;
  const recorder = useRecorder(chatId);
  const toast = useToast();
  const confirm = useConfirm();
  const sendMode = useSendMode();
  const isFinePointer = useMediaQuery(FINE_POINTER_QUERY);
  const isEditing = Boolean(editingMessage);

  const [start] = useState(() => startingContent(chatId, editingMessage));
  const [text, setText] = useState(start.text);
  const [clips, setClips] = useState<DraftClip[]>(start.clips);
  const [images, setImages] = useState<PreparedImage[]>([]);
  const [isSending, setSending] = useState(false);
  const [isHolding, setHolding] = useState(false);
  const [isCancelArmed, setCancelArmed] = useState(false);
  const [pendingChoice, setPendingChoice] = useState<RecordedClip | null>(null);

  const textArea = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const compositionEndedAt = useRef(-Infinity);
  const hold = useRef<{ startY: number; isArmed: boolean; lifted: boolean } | null>(null);
  const isSendingRef = useRef(false);

  // The draft follows every change outside edit mode.
  const isFirstRender = useRef(true);
  useEffect(() => {
    if (isFirstRender.current) {
      isFirstRender.current = false;
      return;
    }
    if (!isEditing) saveDraft(chatId, { text, audio: clips });
  }, [chatId, clips, isEditing, text]);
  useEffect(() => () => flushDrafts(), []);

  // The text area grows with its content, measured again when its width changes.
  const measure = useCallback(() => {
    const area = textArea.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${Math.min(area.scrollHeight, MAX_TEXT_AREA_PX)}px`;
    area.style.overflowY = area.scrollHeight > MAX_TEXT_AREA_PX ? "auto" : "hidden";
  }, []);
  useLayoutEffect(measure, [measure, text]);
  useEffect(() => {
    const area = textArea.current?.parentElement;
    if (!area || typeof ResizeObserver === "undefined") return;
    let width = area.clientWidth;
    const observer = new ResizeObserver(() => {
      if (area.clientWidth === width) return;
      width = area.clientWidth;
      measure();
    });
    observer.observe(area);
    return () => observer.disconnect();
  }, [measure]);

  const hasContent = text.trim() !== "" || images.length > 0;
  const canSend = hasContent && !disabled && !isSending;

  const send = async () => {
    if (disabled || isSendingRef.current || !hasContent) return;
    const imageSegments: ImageSegment[] = images.map((image) => ({
      type: "image",
      sha256: image.sha256,
      localUri: image.localUri,
      contentType: image.contentType,
      sizeBytes: image.sizeBytes,
      width: image.width,
      height: image.height,
    }));
    const segments: Segment[] = [...imageSegments, ...splitVoiceMarkers(text, clips)];
    isSendingRef.current = true;
    setSending(true);
    try {
      if (await onSend(segmentsToText(segments), segments)) {
        setText("");
        setClips([]);
        setImages([]);
        if (!isEditing) clearDraft(chatId);
      }
    } finally {
      isSendingRef.current = false;
      setSending(false);
    }
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const isCompositionEnding = event.timeStamp - compositionEndedAt.current < COMPOSITION_END_GRACE_MS;
    const native = event.nativeEvent;
    // Escape while an input method composes drops the candidate, not the edit.
    if (event.key === "Escape" && isEditing && onCancelEdit && !native.isComposing && native.keyCode !== 229) {
      event.preventDefault();
      onCancelEdit();
      return;
    }
    if (!isSendKey({ ...event, isComposing: native.isComposing, keyCode: native.keyCode }, { sendMode, isFinePointer, isCompositionEnding })) return;
    event.preventDefault();
    void send();
  };

  const select = (start: number, end: number) => {
    requestAnimationFrame(() => {
      textArea.current?.focus();
      textArea.current?.setSelectionRange(start, end);
    });
  };

  const format = (kind: FormatKind) => {
    const area = textArea.current;
    const next = applyFormat(kind, { text, start: area?.selectionStart ?? text.length, end: area?.selectionEnd ?? text.length });
    setText(next.text);
    select(next.start, next.end);
  };

  const insertClip = (clip: RecordedClip) => {
    const marker = voiceMarker(clip.duration);
    const area = textArea.current;
    const at = area && document.activeElement === area ? area.selectionStart : text.length;
    setText((current) => current.slice(0, at) + marker + current.slice(at));
    setClips((current) => [...current, { audioId: clip.audioId, duration: clip.duration }]);
    select(at + marker.length, at + marker.length);
  };

  const followUpload = async (clip: RecordedClip) => {
    if (await clip.upload.catch(() => false)) return;
    toast.info("录音已保存在本机，但还没上传到服务器：其他设备暂时播放不了", {
      label: "重试上传",
      onClick: () => {
        void (async () => {
          if (media && (await media.ensureAudioUploaded(clip.audioId).catch(() => false))) {
            media.schedulePush();
            toast.success("已上传，其他设备可以播放了");
          } else {
            toast.error("还是没传上去，稍后会自动再试");
          }
        })();
      },
    });
  };

  const stopAndInsert = async () => {
    const clip = await recorder.stopRecording();
    if (!clip) {
      toast.error("这段录音没能保存，请重试（或被系统中断）");
      return;
    }
    insertClip(clip);
    await followUpload(clip);
  };

  const handleMicClick = async (detail: number) => {
    // On touch screens a tap's click belongs to the hold gesture; only a keyboard's click toggles.
    if (!isFinePointer && detail !== 0) return;
    if (recorder.isRecording) {
      await stopAndInsert();
      return;
    }
    if (!(await recorder.startRecording())) toast.error("无法开始录音，请检查浏览器麦克风权限");
  };

  const cancelPointerRecording = async () => {
    const isConfirmed = await confirm({ title: "放弃这段录音？", message: "录音会被丢弃，无法恢复。", confirmText: "放弃", danger: true });
    if (isConfirmed) await recorder.cancelRecording();
  };

  const handleHoldStart = async (event: ReactPointerEvent<HTMLButtonElement>) => {
    if (isFinePointer || event.pointerType === "mouse") return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    hold.current = { startY: event.clientY, isArmed: false, lifted: false };
    setHolding(true);
    setCancelArmed(false);
    playHaptic("record-start");
    const isStarted = await recorder.startRecording();
    if (!isStarted) {
      hold.current = null;
      setHolding(false);
      toast.error("无法开始录音，请检查浏览器麦克风权限");
      return;
    }
    if (hold.current?.lifted !== false) {
      await recorder.cancelRecording();
      hold.current = null;
      setHolding(false);
    }
  };

  const handleHoldMove = (event: ReactPointerEvent<HTMLButtonElement>) => {
    const gesture = hold.current;
    if (!gesture) return;
    const isArmed = gesture.startY - event.clientY > HOLD_CANCEL_PX;
    if (isArmed === gesture.isArmed) return;
    gesture.isArmed = isArmed;
    setCancelArmed(isArmed);
    if (isArmed) playHaptic("cancel-armed");
  };

  const handleHoldEnd = async () => {
    const gesture = hold.current;
    if (!gesture) return;
    gesture.lifted = true;
    if (!recorder.isRecording) {
      setHolding(false);
      return;
    }
    hold.current = null;
    playHaptic("record-done");
    setHolding(false);
    setCancelArmed(false);
    if (gesture.isArmed) {
      await recorder.cancelRecording();
      return;
    }
    const clip = await recorder.stopRecording();
    if (!clip) toast.error("这段录音没能保存，请重试（或被系统中断）");
    else setPendingChoice(clip);
  };

  const handleHoldCancel = () => {
    hold.current = null;
    setHolding(false);
    setCancelArmed(false);
    if (recorder.isRecording) void recorder.cancelRecording();
  };

  const choose = async (choice: "insert" | "transcribe" | "discard") => {
    const clip = pendingChoice;
    setPendingChoice(null);
    if (!clip) return;
    if (choice === "discard") {
      await clip.upload.catch(() => false);
      await media?.deleteAudioRecord(clip.audioId).catch(() => undefined);
      await media?.removeFile(clip.uri).catch(() => undefined);
      return;
    }
    insertClip(clip);
    if (choice === "transcribe") onTranscribeAudio?.(clip.audioId);
    await followUpload(clip);
  };

  const addImages = async (files: File[]) => {
    if (!media) return;
    for (const file of files) {
      try {
        const image = await media.prepareImage(file);
        setImages((current) => [...current, image]);
        if (!image.sha256) {
          toast.info("图片已保存在本机，但还没上传到服务器：其他设备暂时看不到", {
            label: "重试上传",
            onClick: () => {
              void media.retryImageUpload(image).then(
                (sha256) => {
                  if (!sha256) {
                    toast.error("还是没传上去，稍后会自动再试");
                    return;
                  }
                  setImages((current) => current.map((entry) => (entry.localUri === image.localUri ? { ...entry, sha256 } : entry)));
                  toast.success("图片已上传，其他设备可以看了");
                },
                () => toast.error("还是没传上去，稍后会自动再试"),
              );
            },
          });
        }
      } catch (error) {
        toast.error(error instanceof Error && error.message ? error.message : "插入图片失败");
      }
    }
  };

  const handlePaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (!media) return;
    const files = [...event.clipboardData.files].filter((file) => file.type.startsWith("image/"));
    if (files.length === 0) return;
    event.preventDefault();
    void addImages(files);
  };

  const iconButton =
    "tk-press flex h-8 w-8 shrink-0 items-center justify-center rounded-lg text-neutral-500 transition-colors hover:bg-neutral-100 hover:text-neutral-800 disabled:opacity-40 dark:text-neutral-400 dark:hover:bg-neutral-800 dark:hover:text-neutral-100";

  if (recorder.isRecording && isFinePointer) {
    return (
      <div data-testid="recording-bar" className="flex items-center gap-3 rounded-2xl bg-rose-600 px-4 py-3 text-white shadow-sm">
        <span className="h-2.5 w-2.5 animate-pulse rounded-full bg-white" />
        <span className="text-sm font-medium tabular-nums">录音中 {(recorder.durationMillis / 1000).toFixed(1)}s</span>
        <span className="hidden min-w-0 flex-1 truncate text-xs text-white/80 sm:block">「完成」插入正文，「取消」丢弃</span>
        <span className="flex-1 sm:hidden" />
        <button type="button" onClick={() => void cancelPointerRecording()} className="rounded-lg px-3 py-1.5 text-sm hover:bg-white/15">
          <X size={14} className="mr-1 inline" /> 取消
        </button>
        <button type="button" onClick={() => void stopAndInsert()} className="rounded-lg bg-white px-3 py-1.5 text-sm font-medium text-rose-700 hover:bg-rose-50">
          完成
        </button>
      </div>
    );
  }

  return (
    <div
      data-testid="composer"
      className={clsx(
        "rounded-2xl border bg-white shadow-sm transition-colors dark:bg-neutral-900",
        disabled ? "border-neutral-200 opacity-70 dark:border-neutral-800" : "border-neutral-200 focus-within:border-sky-400 dark:border-neutral-700 dark:focus-within:border-sky-600",
      )}
    >
      {images.length > 0 && (
        <div className="flex gap-2 overflow-x-auto px-3 pt-3">
          {images.map((image, index) => (
            <Thumbnail key={image.localUri} image={image} onRemove={() => setImages((current) => current.filter((_, at) => at !== index))} />
          ))}
        </div>
      )}
      <div className="px-3 pt-2.5">
        <textarea
          ref={textArea}
          data-testid="composer-input"
          rows={1}
          value={text}
          disabled={disabled}
          placeholder={composerPlaceholder(sendMode, isFinePointer)}
          aria-label="消息内容"
          onChange={(event) => setText(event.target.value)}
          onKeyDown={handleKeyDown}
          onCompositionEnd={(event) => {
            compositionEndedAt.current = event.timeStamp;
          }}
          onPaste={handlePaste}
          className="block w-full resize-none bg-transparent text-base leading-relaxed text-neutral-900 outline-none placeholder:text-neutral-400 disabled:cursor-not-allowed lg:text-[15px] dark:text-neutral-100 dark:placeholder:text-neutral-500"
        />
      </div>
      <div className="flex items-center gap-0.5 px-2 pt-1 pb-2">
        {FORMAT_BUTTONS.map(({ kind, label }) => {
          const Icon = FORMAT_ICONS[kind];
          return (
            <button key={kind} type="button" title={label} aria-label={label} disabled={disabled} onClick={() => format(kind)} className={iconButton}>
              <Icon size={16} />
            </button>
          );
        })}
        {media && (
          <>
            <span className="mx-1 h-4 w-px bg-neutral-200 dark:bg-neutral-700" />
            <button
              type="button"
              aria-label="插入图片"
              title={`插入图片（自动压缩，原图最大 ${Math.round(media.imageInputLimit / 1024 / 1024)}MB）`}
              disabled={disabled}
              onClick={() => fileInput.current?.click()}
              className={iconButton}
            >
              <ImagePlus size={16} />
            </button>
            <input
              ref={fileInput}
              type="file"
              hidden
              multiple
              accept={IMAGE_TYPES}
              onChange={(event) => {
                const files = [...(event.target.files ?? [])];
                event.target.value = "";
                void addImages(files);
              }}
            />
            <button
              type="button"
              title={isFinePointer ? "录制语音" : "按住录音，上滑取消"}
              aria-label={isFinePointer ? "录制语音" : "按住录音，上滑取消"}
              disabled={disabled}
              onClick={(event) => void handleMicClick(event.detail)}
              onPointerDown={(event) => void handleHoldStart(event)}
              onPointerMove={handleHoldMove}
              onPointerUp={() => void handleHoldEnd()}
              onPointerCancel={handleHoldCancel}
              onContextMenu={(event) => {
                if (!isFinePointer) event.preventDefault();
              }}
              style={isFinePointer ? undefined : { touchAction: "none" }}
              className={iconButton}
            >
              <Mic size={16} />
            </button>
          </>
        )}
        <span className="flex-1" />
        <button
          type="button"
          data-testid="composer-send"
          title={isEditing ? "保存修改" : "发送"}
          aria-label={isEditing ? "保存修改" : "发送"}
          disabled={!canSend}
          onClick={() => void send()}
          className="tk-press flex h-8 w-8 items-center justify-center rounded-full bg-sky-600 text-white transition-colors hover:bg-sky-700 disabled:bg-neutral-200 disabled:text-neutral-400 dark:disabled:bg-neutral-800 dark:disabled:text-neutral-600"
        >
          {isEditing ? <Check size={16} /> : <Send size={15} />}
        </button>
      </div>
      {isHolding && <RecordingOverlay durationMillis={recorder.durationMillis} metering={recorder.metering} isCancelArmed={isCancelArmed} />}
      {pendingChoice && (
        <RecordingChoiceSheet
          duration={pendingChoice.duration}
          onInsert={() => void choose("insert")}
          onInsertAndTranscribe={onTranscribeAudio ? () => void choose("transcribe") : undefined}
          onDiscard={() => void choose("discard")}
        />
      )}
    </div>
  );
}
