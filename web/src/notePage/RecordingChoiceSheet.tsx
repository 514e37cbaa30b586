import { useBackHandler } from "../shell/back/useBackHandler";

export interface RecordingChoiceSheetProps {
  /** Seconds. */
  duration: number;
  onInsert: () => void;
  /** Absent when the page cannot transcribe. */
  onInsertAndTranscribe?: () => void;
  onDiscard: () => void;
}

const noop = () => {};

/** What to do with a clip just recorded by holding the button; the back action waits for a choice. */
export function RecordingChoiceSheet({ duration, onInsert, onInsertAndTranscribe, onDiscard }: RecordingChoiceSheetProps) {
  useBackHandler(true, noop);
  const button =
    "w-full rounded-xl px-4 py-3 text-[15px] font-medium transition-colors active:scale-[0.99] disabled:opacity-50";
  return (
    <div className="fixed inset-0 z-50 flex items-end justify-center bg-black/40">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="处理这段录音"
        className="tk-enter-slide-up w-full max-w-md rounded-t-2xl bg-white px-5 pt-5 pb-[calc(1.25rem+var(--safe-bottom))] shadow-2xl dark:bg-neutral-900"
      >
        <p className="text-base font-semibold text-neutral-900 dark:text-neutral-100">录音完成 · {duration.toFixed(1)}s</p>
        <p className="mt-1 text-sm text-neutral-500 dark:text-neutral-400">选择怎么处理这段录音</p>
        <div className="mt-4 flex flex-col gap-2">
          <button type="button" className={`${button} bg-sky-600 text-white hover:bg-sky-700`} onClick={onInsert}>
            插入正文
          </button>
          {onInsertAndTranscribe && (
            <button
              type="button"
              className={`${button} bg-sky-50 text-sky-700 hover:bg-sky-100 dark:bg-sky-950 dark:text-sky-300 dark:hover:bg-sky-900`}
              onClick={onInsertAndTranscribe}
            >
              插入并转文字
            </button>
          )}
          <button
            type="button"
            className={`${button} text-rose-600 hover:bg-rose-50 dark:text-rose-400 dark:hover:bg-rose-950`}
            onClick={onDiscard}
          >
            丢弃这段录音
          </button>
        </div>
      </div>
    </div>
  );
}
