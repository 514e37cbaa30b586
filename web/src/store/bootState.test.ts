import { beforeEach, describe, expect, it, vi } from "vitest";
import { bootProgress, getBootState, resetBootStage, setBootStage, subscribeBootState } from "./bootState";

beforeEach(() => resetBootStage());

describe("setBootStage", () => {
  it("moves only forward within an attempt, except to ready", () => {
    setBootStage("audio");
    setBootStage("data");
    expect(getBootState().stage).toBe("audio");
    setBootStage("ready");
    expect(getBootState().stage).toBe("ready");
    resetBootStage({ retry: true });
    expect(getBootState()).toMatchObject({ stage: "boot", attempt: 2, engine: null });
    resetBootStage();
    expect(getBootState().attempt).toBe(1);
  });

  it("updates only the engine record when the same stage comes again with one, and tells the listeners", () => {
    const listener = vi.fn();
    const unsubscribe = subscribeBootState(listener);
    setBootStage("engine", { loaded: 0, total: 100 });
    const entered = getBootState();
    setBootStage("engine", { loaded: 50, total: 100 });
    expect(getBootState()).toMatchObject({ stage: "engine", stageAt: entered.stageAt, engine: { loaded: 50, total: 100 } });
    setBootStage("engine");
    expect(listener).toHaveBeenCalledTimes(2);
    setBootStage("migrate");
    expect(getBootState().engine).toBeNull();
    unsubscribe();
    setBootStage("data");
    expect(listener).toHaveBeenCalledTimes(3);
  });
});

describe("bootProgress", () => {
  it.each([
    { stage: "boot", engine: null, progress: 0.04 },
    { stage: "engine", engine: { loaded: 50, total: 100 }, progress: 0.16 + 0.19 },
    { stage: "engine", engine: { loaded: 500, total: 100 }, progress: 0.54 },
    { stage: "engine", engine: { loaded: 5, total: 0 }, progress: 0.16 },
    { stage: "audio", engine: null, progress: 0.94 },
  ] as const)("$stage with $engine", ({ stage, engine, progress }) => {
    expect(bootProgress({ stage, engine, stageAt: 0, startedAt: 0, attempt: 1 })).toBeCloseTo(progress);
  });
});
