import type * as Y from "yjs";
import { healBlockIds } from "../editing/healBlockIds";
import { isDocWritable } from "../schema/docVersion";
import { keepDocSchemaVersion } from "../schema/keepDocSchemaVersion";
import { createDocFromRows } from "./createDocFromRows";
import { attachJournal, type Journal } from "./journal";
import { loadNoteDoc } from "./loadNoteDoc";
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

class OpenNote implements OpenNoteState {
  knownIds = new Set<string>();
  pendingDeletes = new Set<string>();
  projectionQueue: Promise<void> | null = null;
  refreshing: Promise<number> | null = null;
  journal: Journal | null = null;
  stopKeepingVersion: (() => void) | null = null;
  readonly opening: Promise<Y.Doc>;

  constructor(chatId: string) {
    this.opening = open(chatId, this).catch((error: unknown) => {
      if (openNotes.get(chatId) === this) openNotes.delete(chatId);
      detach(this);
      throw error;
    });
  }
}

const openNotes = new Map<string, OpenNote>();

function detach(entry: OpenNote): void {
  entry.journal?.detach();
  entry.stopKeepingVersion?.();
  entry.journal = null;
  entry.stopKeepingVersion = null;
}

async function open(chatId: string, entry: OpenNote): Promise<Y.Doc> {
  await createDocFromRows(chatId);
  const doc = await loadNoteDoc(chatId);
  entry.journal = attachJournal(chatId, doc);
  entry.stopKeepingVersion = keepDocSchemaVersion(doc);
  await healBlockIds(chatId, doc);
  await purgeFakeMessageIds();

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
 * runs at once.
 */
export function closeNoteDoc(chatId: string): Promise<void> {
  const entry = openNotes.get(chatId);
  if (entry) {
    detach(entry);
    openNotes.delete(chatId);
  }
  return flushSnapshotSave(chatId);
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
