// Short vibrations for the hold-to-record gesture and the editor's drag, where
// the device can vibrate and the user has not turned them off.

import { readStored, writeStored } from "../lib/webStorage";

const HAPTICS_KEY = "tarnwick:haptics";

const PATTERNS = {
  "record-start": [12],
  "cancel-armed": [18, 40, 18],
  "record-done": [10],
  "drag-start": [8],
} as const satisfies Record<string, readonly number[]>;

export type HapticPattern = keyof typeof PATTERNS;

/** On unless stored as "0". */
export function readHapticsEnabled(): boolean {
  return readStored(HAPTICS_KEY) !== "0";
}

export function writeHapticsEnabled(enabled: boolean): void {
  writeStored(HAPTICS_KEY, enabled ? "1" : "0");
}

/** Vibrates the named pattern; silently nothing where vibration is missing or refused. */
export function playHaptic(pattern: HapticPattern): void {
  if (!readHapticsEnabled() || typeof navigator === "undefined" || typeof navigator.vibrate !== "function") return;
  try {
    navigator.vibrate([...PATTERNS[pattern]]);
  } catch {
    // Some engines throw when vibration is blocked by a policy.
  }
}
