import type * as Y from "yjs";
import { healBlockIds } from "../editing/healBlockIds";
import { isDocWritable } from "../schema/docVersion";
import { keepDocSchemaVersion } from "../schema/keepDocSchemaVersion";
import { buildDocFromRows, forgetStoredBuild } from "./createDocFromRows";
import { attachJournal, type Journal } from "./journal";
import { loadNoteDoc } from "./loadNoteDoc";
import { compactJournal, saveLiveDocSnapshot, type JournalRow } from "./noteDocTables";
import { noteDocProjection, serverExchange } from "./noteDocServices";
import { purgeFakeMessageIds } from "./purgeFakeMessageIds";
import { flushSnapshotSave } from "./snapshotSaves";

/** What the page keeps per open note besides the document itself. */
export interface OpenNoteState {
  /** Message ids the last projection saw in the document. */
  knownIds: Set<string>;
  /** Message ids being deleted right now, which a projection must leave alone. */
  pendingDeletes: Set<string>;
  /** The note's last projection, so that projections run one after another. */
  projectionQueue: Promise<void> | null;
  /** A refresh from the server in flight, shared by concurrent callers. */
  refreshing: Promise<number> | null;
}

/** What an opening found to write back; written once the document is handed out. */
interface OpeningWrites {
  /** The document was built from rows and its snapshot is not stored yet. */
  built: boolean;
  /** Block identities were repaired. */
  healed: boolean;
  journalToFold: JournalRow[] | null;
}

class OpenNote implements OpenNoteState {
  knownIds = new Set<string>();
  pendingDeletes = new Set<string>();
  projectionQueue: Promise<void> | null = null;
  refreshing: Promise<number> | null = null;
  journal: Journal | null = null;
  stopKeepingVersion: (() => void) | null = null;
  writes: OpeningWrites | null = null;
  /** Settles once the opening's writes have run (failures are logged). */
  written: Promise<void> = Promise.resolve();
  readonly opening: Promise<Y.Doc>;
  /** The document once the opening has handed it out. */
  opened: Y.Doc | null = null;

  constructor(chatId: string) {
    this.opening = open(chatId, this).catch((error: unknown) => {
      if (openNotes.get(chatId) === this) openNotes.delete(chatId);
      detach(this);
      throw error;
    });
    this.written = this.opening.then(
      (doc) => {
        this.opened = doc;
        return storeOpening(chatId, doc, this.writes);
      },
      () => undefined,
    );
  }
}

const openNotes = new Map<string, OpenNote>();

function detach(entry: OpenNote): void {
  entry.journal?.detach();
  entry.stopKeepingVersion?.();
  entry.journal = null;
  entry.stopKeepingVersion = null;
}

// Opening only reads, so that a note opens on a read-only or full database
// too; what it would write back runs after the document is handed out. A
// failure is logged, and the next opening finds the same work and tries again.
async function storeOpening(chatId: string, doc: Y.Doc, writes: OpeningWrites | null): Promise<void> {
  if (!writes) return;
  if (writes.journalToFold) {
    try {
      await compactJournal(chatId, doc, writes.journalToFold);
    } catch (error) {
      console.error("[crdt] 合并本地 update 失败，下次打开再试:", chatId, error);
    }
  }
  if (writes.built || writes.healed) {
    try {
      await saveLiveDocSnapshot(chatId, doc);
      if (writes.built) forgetStoredBuild(chatId);
    } catch (error) {
      console.error("[crdt] 保存文档快照失败，下次打开再试:", chatId, error);
    }
  }
  try {
    await purgeFakeMessageIds();
  } catch (error) {
    console.error("[crdt] 清理假 id 消息失败，下次打开再试:", error);
  }
}

async function open(chatId: string, entry: OpenNote): Promise<Y.Doc> {
  const built = await buildDocFromRows(chatId);
  const { doc, journalToFold } = await loadNoteDoc(chatId, built);
  entry.journal = attachJournal(chatId, doc);
  entry.stopKeepingVersion = keepDocSchemaVersion(doc);
  const healed = healBlockIds(chatId, doc);
  entry.writes = { built: built !== null, healed, journalToFold };

  const exchange = serverExchange();
  if (exchange) {
    try {
      await exchange.syncOnOpen(chatId, doc);
    } catch (error) {
      console.warn("[crdt] 文档同步失败，先用本地状态:", chatId, error);
    }
  }

  if (isDocWritable(doc)) {
    await noteDocProjection()?.(chatId, doc);
  } else {
    console.warn("[crdt] 文档版本高于本端，只读打开:", chatId);
  }
  // Closed while opening: callers still get the document, but it no longer records.
  if (openNotes.get(chatId) !== entry) detach(entry);
  return doc;
}

/**
 * The note's live document, opened once per page and shared by every
 * caller: built from stored rows on first use, loaded from its snapshot and
 * journal, repaired, synced when signed in and projected when writable. A
 * sync failure only logs; any other failure rejects, and the next call tries
 * afresh. Main thread only.
 */
export function openNoteDoc(chatId: string): Promise<Y.Doc> {
  const existing = openNotes.get(chatId);
  if (existing) return existing.opening;
  const entry = new OpenNote(chatId);
  openNotes.set(chatId, entry);
  return entry.opening;
}

/**
 * Forgets the note's open document and its per-note state; the next open
 * builds a new document from storage. A snapshot save waiting for the note
 * runs at once; resolves once it and the opening's own writes have run.
 */
export async function closeNoteDoc(chatId: string): Promise<void> {
  const entry = openNotes.get(chatId);
  if (entry) {
    detach(entry);
    openNotes.delete(chatId);
  }
  await flushSnapshotSave(chatId);
  await entry?.written;
}

/**
 * The note's document when its opening has finished in this page, else null
 * (not open, or still opening): for a view that draws at once what is
 * already open. Main thread only.
 */
export function openedNoteDoc(chatId: string): Y.Doc | null {
  return openNotes.get(chatId)?.opened ?? null;
}

/** The per-note state of an open (or opening) note, or null. */
export function openNoteState(chatId: string): OpenNoteState | null {
  return openNotes.get(chatId) ?? null;
}

/** Whether the note has an open (or opening) document in this page. */
export function isNoteDocOpen(chatId: string): boolean {
  return openNotes.has(chatId);
}

/** The journal recording the note's open document, or null when none records it. */
export function noteJournal(chatId: string): Journal | null {
  return openNotes.get(chatId)?.journal ?? null;
}

/** Resolves once the note's journal holds every local update made so far. */
export async function journalSettled(chatId: string): Promise<void> {
  await openNotes.get(chatId)?.journal?.settled();
}
