// Note documents: each note's Yjs updates in the order the server took
// them, numbered by one sequence across all notes (the stream's `crdtSeq`),
// and a snapshot merged from them on demand. Who may read or write a note's
// document follows the note's workspace; a document pushed before its note
// entity arrived belongs to the user who pushed it first. Updates and
// snapshots are kept in their wire form (base64 as bytes), so answers are
// put together without encoding the same bytes again on every read, and
// large answers are remembered (answerMemo.js) until the note changes.

import * as Y from "yjs";
import { ApiError } from "./apiError.js";
import { entityHead } from "./entityLog.js";
import { requireMember, requireWriter } from "./workspaceAccess.js";

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export function decodeBase64(text, details) {
  if (typeof text !== "string" || text.length % 4 !== 0 || !BASE64.test(text)) {
    throw new ApiError(400, "SCHEMA_VIOLATION", "data 必须是 base64 文本", details);
  }
  return Buffer.from(text, "base64");
}

/** Throws SCHEMA_VIOLATION unless the bytes are one Yjs update. */
export function requireYjsUpdate(bytes, details) {
  try {
    Y.decodeUpdate(bytes);
  } catch {
    throw new ApiError(400, "SCHEMA_VIOLATION", "data 不是合法的文档更新", details);
  }
}

function documentOwner(state, chatId) {
  return state.sql("SELECT creatorUserId FROM crdt_docs WHERE chatId = ?").get(chatId)?.creatorUserId ?? null;
}

/** Checks that the user may read the note's document. */
export function requireDocumentReader(state, chatId, userId) {
  const chat = entityHead(state, "chat", chatId);
  if (chat) {
    requireMember(state, chat.workspaceId, userId);
    return;
  }
  const owner = documentOwner(state, chatId);
  if (owner !== null && owner !== userId) throw new ApiError(403, "FORBIDDEN", "没有权限读取该笔记", { chatId });
}

/** Checks that the user may write it: a deleted note refuses with ENTITY_DELETED. */
export function requireDocumentWriter(state, chatId, userId) {
  const chat = entityHead(state, "chat", chatId);
  if (chat) {
    requireWriter(state, chat.workspaceId, userId);
    if (chat.deleted) throw new ApiError(410, "ENTITY_DELETED", "笔记已被删除", { chatId });
    return;
  }
  const owner = documentOwner(state, chatId);
  if (owner !== null && owner !== userId) throw new ApiError(403, "FORBIDDEN", "没有权限修改该笔记", { chatId });
}

/**
 * Appends one update, given as checked base64 text, unless its id was taken
 * before; answers its sequence (the first one for a repeated id).
 */
export function appendUpdate(state, { chatId, updateId, base64, userId, deviceId, schemaVersion }) {
  const seen = state.sql("SELECT seq FROM crdt_updates WHERE chatId = ? AND updateId = ?").get(chatId, updateId);
  if (seen) return seen.seq;
  state.sql("INSERT OR IGNORE INTO crdt_docs (chatId, creatorUserId, schemaVersion) VALUES (?, ?, ?)").run(chatId, userId, schemaVersion);
  const result = state
    .sql("INSERT INTO crdt_updates (chatId, updateId, wire, userId, deviceId, createdAt) VALUES (?, ?, ?, ?, ?, ?)")
    .run(chatId, updateId, Buffer.from(base64, "latin1"), userId, deviceId, state.now());
  return Number(result.lastInsertRowid);
}

function wireForm(bytes) {
  return Buffer.from(Buffer.from(bytes).toString("base64"), "latin1");
}

function bytesOf(wire) {
  return Buffer.from(wire.toString("latin1"), "base64");
}

/** Up to `limit` updates after `after`, each {seq, updateId, wire}. */
export function updatesAfter(state, chatId, after, limit) {
  return state.sql("SELECT seq, updateId, wire FROM crdt_updates WHERE chatId = ? AND seq > ? ORDER BY seq LIMIT ?").all(chatId, after, limit);
}

/**
 * The note's whole document as one update, {seq, wire}, where seq is the
 * last update it holds; null without updates.
 */
/** The sequence of the note's last update, or null without any. */
export function latestUpdateSeq(state, chatId) {
  return state.sql("SELECT MAX(seq) AS seq FROM crdt_updates WHERE chatId = ?").get(chatId).seq;
}

export function documentSnapshot(state, chatId) {
  const latest = latestUpdateSeq(state, chatId);
  if (latest === null) return null;
  const key = `snapshot:${chatId}`;
  const remembered = state.memo.get(key, latest);
  if (remembered) return remembered;
  const snapshot = mergedSnapshot(state, chatId);
  state.memo.set(key, latest, snapshot, snapshot.wire.length);
  return snapshot;
}

function mergedSnapshot(state, chatId) {
  const cached = state.sql("SELECT seq, wire FROM crdt_snapshots WHERE chatId = ?").get(chatId);
  const newer = state.sql("SELECT seq, wire FROM crdt_updates WHERE chatId = ? AND seq > ? ORDER BY seq").all(chatId, cached?.seq ?? 0);
  if (newer.length === 0) return cached;
  // A document of one update is its own snapshot: nothing to merge or keep.
  if (!cached && newer.length === 1) return newer[0];
  const parts = [...(cached ? [cached] : []), ...newer].map((part) => bytesOf(part.wire));
  const snapshot = { seq: newer.at(-1).seq, wire: wireForm(Y.mergeUpdates(parts)) };
  state
    .sql(`INSERT INTO crdt_snapshots (chatId, seq, wire) VALUES (?, ?, ?)
          ON CONFLICT(chatId) DO UPDATE SET seq = excluded.seq, wire = excluded.wire`)
    .run(chatId, snapshot.seq, snapshot.wire);
  return snapshot;
}

/** Highest document sequence among the notes the user may read. */
export function visibleCrdtSeq(state, userId) {
  return (
    state
      .sql(
        `SELECT MAX(seq) AS seq FROM crdt_updates WHERE chatId IN (
           SELECT entityId FROM entities WHERE entityType = 'chat' AND workspaceId IN
             (SELECT workspaceId FROM members WHERE userId = @userId)
           UNION SELECT chatId FROM crdt_docs WHERE creatorUserId = @userId)`,
      )
      .get({ userId }).seq ?? 0
  );
}
