// A start-up store for shell tests whose answers the test scripts: each load
// takes the next outcome from a queue. It stands at the shell's own boundary
// (the store's SQL is tested with the store), so the shell's retry, gate and
// workspace rules can be driven case by case.

import { vi } from "vitest";
import type { ShellBootState, ShellStartupData, ShellStorageFailure, ShellWorkspace, StartupStore } from "../app/startupStore";

export type LoadOutcome = ShellStartupData | { fail: string; code?: string };

export interface ScriptedStore extends StartupStore {
  outcomes: LoadOutcome[];
  /** What the next read of the workspaces finds. */
  storedWorkspaces: readonly ShellWorkspace[];
  /** A workspace write elsewhere (the sync engine's pull): stores `list` and makes it the workspace list. */
  writeWorkspaces(list: readonly ShellWorkspace[]): void;
  notes: Map<string, { id: string; workspaceId: string }>;
  loads: number;
}

export function workspace(id: string, name = `空间 ${id}`): ShellWorkspace {
  return { id, name };
}

export function scriptedStartupStore(outcomes: LoadOutcome[]): ScriptedStore {
  let boot: ShellBootState = { stage: "boot", startedAt: performance.now(), attempt: 1 };
  const listeners = new Set<() => void>();
  const workspaceListeners = new Set<() => void>();
  let listed: readonly ShellWorkspace[] = [];
  const list = (next: readonly ShellWorkspace[]) => {
    store.storedWorkspaces = next;
    listed = next;
    workspaceListeners.forEach((listener) => listener());
    return next;
  };
  const store: ScriptedStore = {
    outcomes,
    storedWorkspaces: [],
    writeWorkspaces: (next) => void list(next),
    notes: new Map(),
    loads: 0,
    resetBootStage: vi.fn((options?: { retry?: boolean }) => {
      boot = { stage: "boot", startedAt: performance.now(), attempt: options?.retry ? boot.attempt + 1 : 1 };
      listeners.forEach((listener) => listener());
    }),
    getBootState: () => boot,
    subscribeBootState: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    describeBootStage: (state) => ({ label: `stage ${state.stage}`, detail: null, progress: 0.04 }),
    reopenDatabase: vi.fn(async () => undefined),
    loadStartupData: async () => {
      store.loads += 1;
      const outcome = store.outcomes.shift();
      if (!outcome) throw new Error("no scripted outcome left");
      if ("fail" in outcome) throw Object.assign(new Error(outcome.fail), { code: outcome.code ?? "unknown" });
      list(outcome.workspaces);
      return outcome;
    },
    readWorkspaces: async () => list(store.storedWorkspaces),
    workspaceList: () => listed,
    subscribeWorkspaceList: (listener) => {
      workspaceListeners.add(listener);
      return () => workspaceListeners.delete(listener);
    },
    readNote: async (id) => store.notes.get(id) ?? null,
    toStorageFailure: (error): ShellStorageFailure => {
      const failure = error as Error & { code?: string };
      return { code: failure.code ?? "unknown", message: `打不开（${failure.message}）`, raw: failure.message };
    },
    failureTitle: (code) => `title ${code}`,
    isRetryableStorageCode: (code) => ["busy", "sah-conflict", "timeout", "engine-load"].includes(code),
    isLimitedRetryStorageCode: (code) => code === "timeout" || code === "engine-load",
  };
  return store;
}
