// The exchange of note documents with the sync server. Every local update is
// pushed once from the journal and acknowledged with a server sequence; other
// devices' updates are pulled by sequence after the note's `lastSeq`; a full
// pull (at open) also takes the server's snapshot and then uploads whatever
// this device holds that the server lacks. An open document whose full pull
// has not completed (opened signed out, or its sync failed) takes a full pull
// at its next refresh instead, so that history the journal never held (a
// document built from rows) reaches the server after a sign-in too. Both
// loops end on a short batch,
// and also when a full batch gains nothing (no acknowledgement, no higher
// `maxSeq`), so a misbehaving server cannot keep them running; the rows stay
// for the next trigger. Signed out, everything answers 0 at once. Only notes
// with a `chats` row are sent: after an account switch the old account's
// documents stay on the device without their notes, and must not reach the
// new account.
// `refreshNoteDoc` (noteDocRefresh.ts) reaches the incremental pull through
// the registered exchange.

import * as Y from "yjs";
import { base64ToBytes, bytesToBase64 } from "../../lib/shellFetch";
import { randomUuid } from "../../lib/randomUuid";
import { getDatabase } from "../../store/database";
import { apiFetch } from "../../sync/api/apiFetch";
import { HttpError, InvalidAnswerError } from "../../sync/api/httpErrors";
import { getAccessToken } from "../../sync/api/tokenStore";
import { isDocWritable } from "../schema/docVersion";
import { DOC_SCHEMA_VERSION } from "../schema/noteDocLayout";
import { ORIGIN_REMOTE } from "../schema/transactionOrigins";
import { addDeletedWithEdits, isDeletedWithEdits } from "./deletedWithEdits";
import { recordDiagEvent } from "./diagEvents";
import { savePulledDoc } from "./noteDocTables";
import { noteDocProjection, type NoteDocServerExchange } from "./noteDocServices";
import { hexBytes } from "./storedBytes";
import { hasUnstoredUpdates } from "./storedState";

export const PUSH_BATCH = 50;
export const PULL_PAGE = 200;

// Pushes that failed and flushes that started, ordered by one counter:
// "failed since the last flush" must hold even within one millisecond.
let eventCounter = 0;
let lastPushFailure = 0;
let lastFlushStart = 0;

// Open documents whose local history the server holds since a completed full pull.
const historyOnServer = new WeakSet<Y.Doc>();

function notePath(chatId: string, rest: string): string {
  return `/v3/crdt/${encodeURIComponent(chatId)}/${rest}`;
}

async function isSignedIn(): Promise<boolean> {
  return (await getAccessToken()) !== null;
}

// An update from the server, checked before anything of its batch is applied.
function decodeUpdate(path: string, data: unknown): Uint8Array {
  if (typeof data !== "string") throw new InvalidAnswerError(path, "update 的 data 不是 base64 文本");
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(data);
    Y.decodeUpdate(bytes);
  } catch {
    throw new InvalidAnswerError(path, "update 无法解码");
  }
  return bytes;
}

// Whether the document holds updates waiting for others it lacks, which only
// a snapshot saved after them keeps.
const hasPendingUpdates = (doc: Y.Doc) => doc.store.pendingStructs !== null || doc.store.pendingDs !== null;

// Whether the note belongs to the local data of the signed-in account.
async function hasNoteRow(chatId: string): Promise<boolean> {
  const db = await getDatabase();
  return (await db.getFirstAsync("SELECT 1 AS found FROM chats WHERE id = ?", [chatId])) !== null;
}

async function pendingRows(chatId: string): Promise<{ id: string; payload: Uint8Array }[]> {
  const db = await getDatabase();
  const rows = await db.getAllAsync<{ id: unknown; payload: unknown }>(
    "SELECT id, hex(payload) AS payload FROM crdt_updates WHERE chatId = ? AND seq IS NULL ORDER BY createdAt, rowid LIMIT ?",
    [chatId, PUSH_BATCH],
  );
  return rows.map((row) => ({ id: String(row.id), payload: hexBytes(row.payload) }));
}

// Records the acknowledgements of the rows just sent; answers how many rows they acknowledged.
async function recordAcks(chatId: string, sent: Set<string>, answer: unknown): Promise<number> {
  const acks = (answer as { acks?: unknown } | null)?.acks;
  if (!Array.isArray(acks)) throw new InvalidAnswerError(notePath(chatId, "updates"), "缺少 acks");
  const valid = acks.filter(
    (ack): ack is { updateId: string; seq: number } =>
      typeof ack?.updateId === "string" && sent.has(ack.updateId) && Number.isFinite(ack?.seq),
  );
  if (valid.length === 0) return 0;
  const db = await getDatabase();
  await db.withTransactionAsync(async (tx) => {
    for (const ack of valid) {
      await tx.runAsync("UPDATE crdt_updates SET seq = ? WHERE id = ? AND chatId = ?", [ack.seq, ack.updateId, chatId]);
    }
  });
  return new Set(valid.map((ack) => ack.updateId)).size;
}

/**
 * Sends the note's unacknowledged journal rows, 50 at a time, oldest first,
 * and stores each acknowledgement's sequence. Answers how many rows were
 * acknowledged. A note the server deleted goes on the deleted-with-edits
 * list, keeping its rows; a note without a `chats` row keeps its rows
 * unsent; any other failure rejects.
 */
export async function pushNoteUpdates(chatId: string): Promise<number> {
  if (!(await isSignedIn()) || isDeletedWithEdits(chatId)) return 0;
  let acknowledged = 0;
  for (let batch = 0; ; batch += 1) {
    const rows = await pendingRows(chatId);
    if (rows.length === 0 || (batch === 0 && !(await hasNoteRow(chatId)))) break;
    let answer: unknown;
    try {
      answer = await apiFetch(notePath(chatId, "updates"), {
        method: "POST",
        withDevice: true,
        body: JSON.stringify({
          schemaVersion: DOC_SCHEMA_VERSION,
          updates: rows.map((row) => ({ updateId: row.id, data: bytesToBase64(row.payload) })),
        }),
      });
    } catch (error) {
      if (error instanceof HttpError && error.code === "ENTITY_DELETED") {
        addDeletedWithEdits(chatId);
        console.warn("[crdt] 笔记已在别处删除，待发编辑已保留:", chatId);
        return acknowledged;
      }
      throw error;
    }
    const gained = await recordAcks(chatId, new Set(rows.map((row) => row.id)), answer);
    acknowledged += gained;
    if (rows.length < PUSH_BATCH) break;
    if (gained === 0) {
      console.warn("[crdt.loop] 整批推送没有得到确认，留待下一轮:", chatId);
      break;
    }
  }
  return acknowledged;
}

/** `pushNoteUpdates` that never rejects: a failure is logged, remembered for the flush timer, and answers 0. */
export async function pushNoteUpdatesQuietly(chatId: string): Promise<number> {
  try {
    return await pushNoteUpdates(chatId);
  } catch (error) {
    lastPushFailure = ++eventCounter;
    const status = error instanceof HttpError ? error.status : 0;
    console.warn("[crdt] 推送更新失败，下一轮重试:", status || error);
    const message = error instanceof Error ? error.message : String(error);
    recordDiagEvent({ code: "crdt.push-failed", subject: chatId, data: { status, message: message.slice(0, 120) } });
    return 0;
  }
}

/** Pushes every note that has unacknowledged journal rows, one after another; answers the total acknowledged. */
export async function flushAllNoteUpdates(): Promise<number> {
  lastFlushStart = ++eventCounter;
  const db = await getDatabase();
  const notes = await db.getAllAsync<{ chatId: unknown }>(
    "SELECT DISTINCT u.chatId FROM crdt_updates u JOIN chats c ON c.id = u.chatId WHERE u.seq IS NULL",
  );
  let total = 0;
  for (const { chatId } of notes) total += await pushNoteUpdatesQuietly(String(chatId));
  return total;
}

/** Whether a push failed after the last flush of all notes started. */
export function crdtPushFailedSinceFlush(): boolean {
  return lastPushFailure > lastFlushStart;
}

// The note's pulled sequence, null without a stored document.
async function storedLastSeq(chatId: string): Promise<number | null> {
  const db = await getDatabase();
  const row = await db.getFirstAsync<{ lastSeq: unknown }>("SELECT lastSeq FROM crdt_docs WHERE chatId = ?", [chatId]);
  return row ? Number(row.lastSeq) || 0 : null;
}

// What a state vector of no updates encodes to: no clients.
const EMPTY_STATE_VECTOR = new Uint8Array([0]);

// Sends what `doc` holds beyond `pulled` (the server's snapshot and updates
// just applied), measured by their state vector, which is read from the
// updates themselves rather than by applying them to a second document.
// Answers whether the server now holds all of `doc`.
async function uploadLocalHistory(chatId: string, doc: Y.Doc, pulled: Uint8Array[]): Promise<boolean> {
  const serverState = pulled.length > 0 ? Y.encodeStateVectorFromUpdate(Y.mergeUpdates(pulled)) : EMPTY_STATE_VECTOR;
  const difference = Y.encodeStateAsUpdate(doc, serverState);
  // An update with nothing in it encodes as two bytes.
  if (difference.length <= 2) return true;
  if (!(await hasNoteRow(chatId))) return false;
  try {
    await apiFetch(notePath(chatId, "updates"), {
      method: "POST",
      withDevice: true,
      body: JSON.stringify({ schemaVersion: DOC_SCHEMA_VERSION, updates: [{ updateId: randomUuid(), data: bytesToBase64(difference) }] }),
    });
    console.info(`[crdt] 补传本机独有的文档历史 ${difference.length} 字节（服务端此前没有这些结构）:`, chatId);
    return true;
  } catch (error) {
    console.warn("[crdt] 补传文档历史失败，下次打开再试:", chatId, error);
    return false;
  }
}

/**
 * Applies the server's updates after the note's `lastSeq` to `doc` (a full
 * pull takes the server's snapshot first and then uploads the local-only
 * history), then saves the snapshot and the new `lastSeq`. An incremental
 * pull that applied nothing writes nothing. Answers the number of updates
 * applied. An update that does not decode rejects before its page is
 * applied, and nothing of the pull is stored.
 */
export async function pullNoteUpdates(chatId: string, doc: Y.Doc, full: boolean): Promise<number> {
  if (!(await isSignedIn())) return 0;
  let applied = 0;
  const stored = await storedLastSeq(chatId);
  let last = stored ?? 0;
  // A full pull keeps what it applied, to tell what only this device holds.
  const pulled: Uint8Array[] = [];
  // A document that held nothing before a full pull and then changed only by
  // what it pulled holds no history of its own, and when the snapshot alone
  // changed it, it is that snapshot: stored as received, not encoded again.
  const startedEmpty = full && doc.store.clients.size === 0 && !hasPendingUpdates(doc);
  let receivedSnapshot: Uint8Array | null = null;

  // What changed the document during the pull: the snapshot, the updates
  // (those it already held, its own uploads coming back, change nothing), or
  // anything else (a local edit meanwhile, or a version raised in answer).
  let applying: "snapshot" | "updates" | null = null;
  let snapshotChanged = false;
  let updatesChanged = false;
  let otherChange = false;
  const noteChange = (_update: Uint8Array, origin: unknown) => {
    if (applying === null || origin !== ORIGIN_REMOTE) otherChange = true;
    else if (applying === "snapshot") snapshotChanged = true;
    else updatesChanged = true;
  };
  const applyRemote = (update: Uint8Array, kind: "snapshot" | "updates") => {
    applying = kind;
    try {
      Y.applyUpdate(doc, update, ORIGIN_REMOTE);
    } finally {
      applying = null;
    }
    if (full) pulled.push(update);
  };

  doc.on("update", noteChange);
  try {
    if (full) {
      const path = notePath(chatId, `snapshot?schemaVersion=${DOC_SCHEMA_VERSION}`);
      const answer = await apiFetch<{ exists?: unknown; snapshot?: unknown; seq?: unknown }>(path, { withDevice: true });
      if (answer?.exists === true && typeof answer.snapshot === "string" && answer.snapshot !== "") {
        receivedSnapshot = decodeUpdate(path, answer.snapshot);
        applyRemote(receivedSnapshot, "snapshot");
        // A snapshot that brought anything new counts as an update applied, so
        // an open note re-reads it (the updates after its seq may be none).
        if (snapshotChanged) applied += 1;
        const seq = Number(answer.seq);
        if (Number.isFinite(seq) && seq > last) last = seq;
      }
    }

    for (;;) {
      const path = notePath(chatId, `updates?after=${last}&limit=${PULL_PAGE}&schemaVersion=${DOC_SCHEMA_VERSION}`);
      const page = await apiFetch<{ updates?: unknown; maxSeq?: unknown }>(path, { withDevice: true });
      if (!Array.isArray(page?.updates)) throw new InvalidAnswerError(path, "缺少 updates");
      const updates = page.updates.map((update: { data?: unknown } | null) => decodeUpdate(path, update?.data));
      for (const update of updates) applyRemote(update, "updates");
      applied += updates.length;
      const maxSeq = Number(page.maxSeq);
      const raised = Number.isFinite(maxSeq) && maxSeq > last;
      if (raised) last = maxSeq;
      if (updates.length < PULL_PAGE) break;
      if (!raised) {
        console.warn("[crdt.loop] 整页更新没有推进 maxSeq，停止拉取:", chatId);
        break;
      }
    }

    if (full) {
      if (startedEmpty && !otherChange) historyOnServer.add(doc);
      else if (await uploadLocalHistory(chatId, doc, pulled)) historyOnServer.add(doc);
    }
    if (!full && applied === 0) return 0;

    const db = await getDatabase();
    if (!full && !updatesChanged && stored !== null && !hasPendingUpdates(doc) && !hasUnstoredUpdates(doc)) {
      // Storage already holds all of the document: only the sequence moves,
      // sparing the encoding and write of its whole state.
      await db.runAsync("UPDATE crdt_docs SET lastSeq = ? WHERE chatId = ?", [last, chatId]);
      return applied;
    }
    const asReceived = startedEmpty && !otherChange && !updatesChanged ? receivedSnapshot : null;
    await savePulledDoc(chatId, doc, last, asReceived, db);
    return applied;
  } finally {
    doc.off("update", noteChange);
  }
}

/**
 * An open note's pull: incremental, or full while the server may lack part
 * of the document's history. The updates applied are projected into the
 * block index and noted in the diagnostic log. A failure is logged and
 * answers 0, so the note goes on from its local state.
 */
async function refreshOpenNote(chatId: string, doc: Y.Doc): Promise<number> {
  try {
    const applied = await pullNoteUpdates(chatId, doc, !historyOnServer.has(doc));
    if (applied > 0) {
      if (isDocWritable(doc)) await noteDocProjection()?.(chatId, doc);
      recordDiagEvent({ code: "crdt.incremental-applied", subject: chatId, data: { applied } });
    }
    return applied;
  } catch (error) {
    console.warn("[crdt] 增量刷新失败，先用本地状态:", chatId, error);
    return 0;
  }
}

/** What the open documents call: push then full pull at open, the quiet push after an edit, and the refresh of an open note. */
export const noteDocServerExchange: NoteDocServerExchange = {
  async syncOnOpen(chatId, doc) {
    await pushNoteUpdates(chatId);
    await pullNoteUpdates(chatId, doc, true);
  },
  pushQuietly: pushNoteUpdatesQuietly,
  pullUpdates: refreshOpenNote,
};
