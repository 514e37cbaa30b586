import { useSyncExternalStore } from "react";
import { getBootState, subscribeBootState, type BootState } from "./bootState";

/** The page's boot progress record, re-rendering on every change. */
export function useBootStage(): BootState {
  return useSyncExternalStore(subscribeBootState, getBootState, getBootState);
}
