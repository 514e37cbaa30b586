import type * as Y from "yjs";

// What of a live document storage is known to hold. Every local update is
// numbered as it is made; an update whose journal write failed stays
// unstored until a snapshot taken after it has been saved.

interface DocState {
  /** Number of the last local update made. */
  made: number;
  /** Number of the newest update whose journal write failed. */
  failed: number;
  /** Every update up to this number is in a saved snapshot. */
  covered: number;
}

const states = new WeakMap<Y.Doc, DocState>();

function stateOf(doc: Y.Doc): DocState {
  let state = states.get(doc);
  if (!state) {
    state = { made: 0, failed: 0, covered: 0 };
    states.set(doc, state);
  }
  return state;
}

/** Numbers a local update of `doc` as it is made; answers its number. */
export function countLocalUpdate(doc: Y.Doc): number {
  return ++stateOf(doc).made;
}

/** Marks the update numbered `update` as not in the journal. */
export function markJournalFailed(doc: Y.Doc, update: number): void {
  const state = stateOf(doc);
  state.failed = Math.max(state.failed, update);
}

/**
 * Call as a snapshot of `doc` is encoded; call the answer once that snapshot
 * is stored: every update made before the encoding then counts as stored.
 */
export function snapshotTaken(doc: Y.Doc): () => void {
  const state = stateOf(doc);
  const upTo = state.made;
  return () => {
    state.covered = Math.max(state.covered, upTo);
  };
}

/** Whether `doc` holds an update that neither the journal nor a saved snapshot holds. */
export function hasUnstoredUpdates(doc: Y.Doc): boolean {
  const state = stateOf(doc);
  return state.failed > state.covered;
}
