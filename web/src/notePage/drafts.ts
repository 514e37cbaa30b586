// Unsent composer content per note, kept in web storage so that it survives a
// note switch, a reload and a restart. Writes are batched: typing queues the
// draft in memory and one timer writes every queued draft a little later; the
// page-hide and hidden events write at once, so quitting loses nothing.

import { hasStorage, readStored, removeStored, writeStored } from "../lib/webStorage";

export interface DraftClip {
  audioId: string;
  /** Seconds. */
  duration: number;
}

export interface Draft {
  text: string;
  audio: DraftClip[];
}

const DRAFT_PREFIX = "tarnwick:draft:";
const DRAFT_WRITE_DELAY_MS = 400;

const queued = new Map<string, Draft>();
let timer: ReturnType<typeof setTimeout> | null = null;
let isPageHideHooked = false;

function stopTimer(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

function hookPageHide(): void {
  if (isPageHideHooked || typeof window === "undefined") return;
  isPageHideHooked = true;
  window.addEventListener("pagehide", flushDrafts);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") flushDrafts();
  });
}

/** Queues the note's draft for writing; an empty draft is removed at once. */
export function saveDraft(chatId: string, draft: Draft): void {
  if (draft.text === "" && draft.audio.length === 0) {
    clearDraft(chatId);
    return;
  }
  queued.set(chatId, { text: draft.text, audio: draft.audio.map(({ audioId, duration }) => ({ audioId, duration })) });
  hookPageHide();
  timer ??= setTimeout(flushDrafts, DRAFT_WRITE_DELAY_MS);
}

/** Writes every queued draft now. Refused storage is ignored. */
export function flushDrafts(): void {
  stopTimer();
  const entries = [...queued];
  queued.clear();
  for (const [chatId, draft] of entries) writeStored(DRAFT_PREFIX + chatId, JSON.stringify(draft));
}

/** The note's draft (a queued one first), or null when none can be read. Malformed clips are dropped. */
export function loadDraft(chatId: string | null | undefined): Draft | null {
  if (!chatId) return null;
  const pending = queued.get(chatId);
  if (pending) return { text: pending.text, audio: [...pending.audio] };
  if (!hasStorage()) return null;
  const raw = readStored(DRAFT_PREFIX + chatId);
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || typeof (value as { text?: unknown }).text !== "string") return null;
  const { text, audio } = value as { text: string; audio?: unknown };
  const clips = Array.isArray(audio)
    ? audio.flatMap((entry: unknown): DraftClip[] => {
        if (typeof entry !== "object" || entry === null) return [];
        const { audioId, duration } = entry as { audioId?: unknown; duration?: unknown };
        if (typeof audioId !== "string" || audioId === "") return [];
        return [{ audioId, duration: typeof duration === "number" && Number.isFinite(duration) ? duration : 0 }];
      })
    : [];
  return { text, audio: clips };
}

/** Forgets the note's draft, queued and stored. */
export function clearDraft(chatId: string): void {
  queued.delete(chatId);
  if (queued.size === 0) stopTimer();
  removeStored(DRAFT_PREFIX + chatId);
}
