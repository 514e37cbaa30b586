// The shell's binding to the local store. The store module is not part of
// the build yet, so this binding opens nothing: the start-up load fails with
// a plain reason and the gate shows the storage failure screen.

import type { ShellBootState, StartupStore } from "./startupStore";

let bootState: ShellBootState = { stage: "boot", startedAt: performance.now(), attempt: 1 };
const listeners = new Set<() => void>();

const STORE_MISSING = "本地存储模块尚未接入";

export const nativeStartupStore: StartupStore = {
  resetBootStage(options) {
    bootState = { stage: "boot", startedAt: performance.now(), attempt: options?.retry ? bootState.attempt + 1 : 1 };
    for (const listener of listeners) listener();
  },
  getBootState: () => bootState,
  subscribeBootState(listener) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  describeBootStage: () => ({ label: "正在启动本地笔记库", detail: null, progress: 0.04 }),
  reopenDatabase: async () => {
    throw new Error(STORE_MISSING);
  },
  loadStartupData: async () => {
    throw new Error(STORE_MISSING);
  },
  readWorkspaces: async () => [],
  readNote: async () => null,
  toStorageFailure: (error) => {
    const text = error instanceof Error ? error.message : String(error);
    return { code: "unknown", message: `本地数据库打不开（${text}）。刷新页面重试；仍然失败可以展开技术细节反馈。`, raw: text };
  },
  failureTitle: () => "本地数据打不开",
  isRetryableStorageCode: () => false,
  isLimitedRetryStorageCode: () => false,
};
