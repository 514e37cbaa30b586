// The boot progress record of a page, shown by the boot splash.

export const BOOT_STAGES = ["boot", "worker", "lock", "engine", "open", "migrate", "data", "audio", "ready"] as const;

export type BootStage = (typeof BOOT_STAGES)[number];

export interface EngineProgress {
  loaded: number;
  total: number;
}

export interface BootState {
  stage: BootStage;
  /** Monotonic clock reading (ms) when the stage was entered. */
  stageAt: number;
  /** Monotonic clock reading (ms) when this attempt began. */
  startedAt: number;
  /** Openings of the database in this page, from 1. */
  attempt: number;
  engine: EngineProgress | null;
}

export interface BootStageText {
  label: string;
  detail: string | null;
  progress: number;
}

export const BOOT_STAGE_TEXT: Readonly<Record<BootStage, BootStageText>> = {
  boot: { label: "正在启动本地笔记库", detail: null, progress: 0.04 },
  worker: { label: "正在加载本地数据库脚本", detail: "启动用的脚本只有十几 KB，通常一瞬间", progress: 0.08 },
  lock: { label: "正在确认数据没有被其它页面占用", detail: "同一时间只允许一个页面写本地笔记", progress: 0.1 },
  engine: { label: "正在加载本地数据库引擎", detail: "首次需要下载约 1.5 MB，之后从缓存读取", progress: 0.16 },
  open: { label: "正在打开本地笔记库", detail: "数据一直存在这台设备的浏览器里", progress: 0.62 },
  migrate: { label: "正在核对数据版本", detail: "版本一致时这一步几乎瞬间完成", progress: 0.74 },
  data: { label: "正在读取笔记目录", detail: null, progress: 0.86 },
  audio: { label: "正在校对录音索引", detail: null, progress: 0.94 },
  ready: { label: "本地数据已就绪", detail: null, progress: 1 },
};

function now(): number {
  return typeof performance !== "undefined" && typeof performance.now === "function" ? performance.now() : Date.now();
}

const startedAt = now();
let state: BootState = { stage: "boot", stageAt: startedAt, startedAt, attempt: 1, engine: null };
const listeners = new Set<() => void>();

function replace(next: BootState): void {
  state = next;
  for (const listener of [...listeners]) listener();
}

/** Starts a new attempt at stage `boot`; with `retry` the attempt counter goes up, else it restarts at 1. */
export function resetBootStage(options: { retry?: boolean } = {}): void {
  const at = now();
  replace({ stage: "boot", stageAt: at, startedAt: at, attempt: options.retry ? state.attempt + 1 : 1, engine: null });
}

/**
 * Moves the attempt to `stage`. Stages only move forward within an attempt
 * (`ready` always applies); the same stage with an engine record updates
 * only the record.
 */
export function setBootStage(stage: BootStage, engine?: EngineProgress): void {
  if (stage !== "ready" && BOOT_STAGES.indexOf(stage) < BOOT_STAGES.indexOf(state.stage)) return;
  const changed = stage !== state.stage;
  if (!changed && engine === undefined) return;
  replace({
    stage,
    stageAt: changed ? now() : state.stageAt,
    startedAt: state.startedAt,
    attempt: state.attempt,
    engine: engine ?? (changed ? null : state.engine),
  });
}

export function getBootState(): BootState {
  return state;
}

/** Calls `listener` after every change; answers the unsubscribe. */
export function subscribeBootState(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The splash's progress fraction (0..1) for a state. */
export function bootProgress(current: BootState): number {
  if (current.stage === "engine" && current.engine && current.engine.total > 0) {
    const fraction = Math.min(1, Math.max(0, current.engine.loaded / current.engine.total));
    return 0.16 + 0.38 * fraction;
  }
  return BOOT_STAGE_TEXT[current.stage].progress;
}
