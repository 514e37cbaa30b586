import { useEffect, useState, useSyncExternalStore } from "react";
import { ProductMark } from "../ProductMark";
import { bootDetailLine, ELAPSED_HIDDEN_FOR_MS, elapsedText, progressPercent, slowStartNote } from "./bootSplashText";
import { useStartupStore } from "./startupStoreContext";

const TICK_MS = 250;

/** The main area's content while the first start-up load runs: stage, progress and time. */
export function BootSplash() {
  const store = useStartupStore();
  const state = useSyncExternalStore(store.subscribeBootState, store.getBootState);
  const [now, setNow] = useState(() => performance.now());

  useEffect(() => {
    const timer = window.setInterval(() => setNow(performance.now()), TICK_MS);
    return () => window.clearInterval(timer);
  }, []);

  const elapsed = Math.max(0, now - state.startedAt);
  const { label, detail, progress } = store.describeBootStage(state);
  const percent = progressPercent(progress);
  const detailLine = bootDetailLine(state.attempt, detail);
  const note = slowStartNote(elapsed);

  return (
    <div className="flex h-full flex-col items-center justify-center px-6" data-testid="boot-splash">
      <div className="relative mb-6 flex h-16 w-16 items-center justify-center">
        <span className="tk-boot-orbit absolute inset-0 rounded-full border-2 border-transparent border-t-sky-500" />
        <ProductMark size={44} />
      </div>
      <p key={state.stage} className="tk-enter-up text-sm font-medium text-neutral-800 dark:text-neutral-100">
        {label}
      </p>
      <p className="mt-1 min-h-4 text-xs text-neutral-500 dark:text-neutral-400">{detailLine}</p>
      <div className="mt-5 w-full max-w-xs">
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(percent)}
          className="relative h-1.5 overflow-hidden rounded-full bg-neutral-200 dark:bg-neutral-800"
        >
          <div className="h-full rounded-full bg-sky-500 transition-[width] duration-300" style={{ width: `${percent}%` }} />
          <div className="tk-boot-sheen absolute inset-y-0 left-0 w-1/3 bg-gradient-to-r from-transparent via-white/50 to-transparent" />
        </div>
        <div className="mt-1.5 flex justify-between text-[11px] tabular-nums text-neutral-400">
          <span>{Math.round(percent)}%</span>
          <span className={elapsed < ELAPSED_HIDDEN_FOR_MS ? "invisible" : undefined}>{elapsedText(elapsed)}</span>
        </div>
      </div>
      {note && (
        <p className="tk-enter-fade mt-5 max-w-xs rounded-lg bg-amber-50 px-3 py-2 text-center text-xs text-amber-800 dark:bg-amber-950/50 dark:text-amber-200">
          {note}
        </p>
      )}
    </div>
  );
}
