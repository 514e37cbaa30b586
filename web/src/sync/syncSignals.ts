// What open views hear of the sync engine: a finished sync run, and a signal
// that a note's document has news on the server. The engine emits; until it
// runs (signed out), nothing is heard and views fall back to polling.

type Listener<T> = (value: T) => void;

const syncCompleteListeners = new Set<Listener<void>>();
const crdtSignalListeners = new Set<Listener<number>>();
let isCrdtSignalSupported = false;

function listen<T>(set: Set<Listener<T>>, listener: Listener<T>): () => void {
  set.add(listener);
  return () => set.delete(listener);
}

/** Calls `listener` after every completed sync run; answers the unsubscribe function. */
export const onSyncComplete = (listener: () => void) => listen(syncCompleteListeners, listener);

/** Calls `listener` with the server's document-log sequence whenever it signals news for some note's document. */
export const onCrdtSignal = (listener: (crdtSeq: number) => void) => listen(crdtSignalListeners, listener);

/** Whether the signal stream runs, so that views may poll less often. */
export function crdtSignalSupported(): boolean {
  return isCrdtSignalSupported;
}

function emit<T>(set: Set<Listener<T>>, value: T, tag: string): void {
  for (const listener of [...set]) {
    try {
      listener(value);
    } catch (error) {
      console.error(`[sync] ${tag} 订阅者执行失败:`, error);
    }
  }
}

/** For the sync engine: a sync run completed. */
export const emitSyncComplete = () => emit(syncCompleteListeners, undefined, "同步完成");

/** For the sync engine: the server's document log grew to `crdtSeq`. */
export const emitCrdtSignal = (crdtSeq: number) => emit(crdtSignalListeners, crdtSeq, "文档信号");

/** For the sync engine: whether its signal stream is up. */
export function setCrdtSignalSupported(supported: boolean): void {
  isCrdtSignalSupported = supported;
}
