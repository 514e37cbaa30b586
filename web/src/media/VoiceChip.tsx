// Stands in for the media area's voice chip until playback comes: the clip
// shows as a disabled "语音" chip, with its transcript when there is one.
import type { AudioSegment } from "../documents/content/messageRecord";

export interface VoiceChipProps {
  audioId: string;
  /** Seconds; 0 when unknown. */
  duration: number;
  segment?: AudioSegment & { transcriptHidden?: boolean };
  onTranscribe?: (audioId: string) => void;
  onToggleTranscript?: (audioId: string) => void;
}

export function VoiceChip({ audioId, segment }: VoiceChipProps) {
  const transcript = segment?.transcript?.trim();
  return (
    <span className="inline-flex max-w-full flex-col gap-1 align-top" data-audio-id={audioId}>
      <button
        type="button"
        disabled
        title="录音尚未上传到服务器，仅在录制设备上可播放"
        aria-label="录音尚未上传到服务器，仅在录制设备上可播放"
        className="inline-flex w-fit items-center gap-1.5 rounded-full bg-neutral-100 px-3 py-1 text-sm text-neutral-500 dark:bg-neutral-800 dark:text-neutral-400"
      >
        <span aria-hidden>🎙</span>
        语音
      </button>
      {transcript && !segment?.transcriptHidden && (
        <span className="text-sm text-neutral-600 dark:text-neutral-300">{transcript}</span>
      )}
    </span>
  );
}
