import clsx from "clsx";

export interface RecordingOverlayProps {
  durationMillis: number;
  /** Input level, 0..1. */
  metering: number;
  /** The finger is far enough up that lifting discards the clip. */
  isCancelArmed: boolean;
}

const BAR_SHARES = [0.35, 0.6, 1, 0.6, 0.35];

/** The bar at the foot of the screen while a clip is recorded by holding the button. */
export function RecordingOverlay({ durationMillis, metering, isCancelArmed }: RecordingOverlayProps) {
  const level = Number.isFinite(metering) ? Math.min(1, Math.max(0, metering)) : 0;
  return (
    <div
      role="status"
      data-testid="recording-overlay"
      className={clsx(
        "fixed inset-x-0 bottom-0 z-40 flex flex-col items-center gap-2 px-6 pt-5 pb-[calc(1.25rem+var(--safe-bottom))] text-white shadow-2xl",
        isCancelArmed ? "bg-rose-600" : "bg-neutral-900/95",
      )}
    >
      <div className="flex items-center gap-3 text-sm font-medium">
        <span className={clsx("h-2.5 w-2.5 rounded-full bg-red-400", !isCancelArmed && "animate-pulse")} />
        <span>{isCancelArmed ? "松开取消" : "录音中"}</span>
        <span className="tabular-nums">{(durationMillis / 1000).toFixed(1)}s</span>
      </div>
      <div className="flex h-5 items-center gap-1" aria-hidden>
        {BAR_SHARES.map((share, index) => (
          <span
            key={index}
            className="w-1 rounded-full bg-white/80 transition-[height] duration-100"
            style={{ height: `${Math.min(20, Math.max(3, level * share * 24))}px` }}
          />
        ))}
      </div>
      <p className="text-xs text-white/75">{isCancelArmed ? "手指松开即丢弃这段录音" : "松手完成 · 上滑取消"}</p>
    </div>
  );
}
