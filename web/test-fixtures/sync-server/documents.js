// The note-document endpoints: push of updates (at most the batch limit,
// each id answered once), paged pull by sequence, and the snapshot.

import { ApiError } from "./apiError.js";
import {
  appendUpdate,
  decodeBase64,
  documentSnapshot,
  latestUpdateSeq,
  requireDocumentReader,
  requireDocumentWriter,
  requireYjsUpdate,
  updatesAfter,
} from "./documentLog.js";
import { reply } from "./reply.js";
import { queryInteger, requireArray, requireInteger, requireObject, requireString } from "./requestFields.js";

// Answers are put together from the stored wire forms (base64 text, which
// needs no escaping inside a JSON string).
const QUOTE_BRACE = Buffer.from('"}');
const SNAPSHOT_HEAD = Buffer.from('{"exists":true,"snapshot":"');

/** Stores a push of document updates as `user`; answers {acks}. */
export function pushDocumentUpdates(state, user, deviceId, chatId, body) {
  requireObject(body, "body");
  const schemaVersion = requireInteger(body, "schemaVersion", { min: 1, max: 1000 });
  const updates = requireArray(body, "updates");
  const limit = state.settings.maxDocUpdates;
  if (updates.length > limit) {
    throw new ApiError(413, "BATCH_TOO_LARGE", `一次最多提交 ${limit} 条文档更新`, { limit, count: updates.length });
  }
  requireDocumentWriter(state, chatId, user.id);
  const parsed = updates.map((raw, index) => {
    const update = requireObject(raw, `updates[${index}]`);
    const updateId = requireString(update, "updateId", { maxLength: 128 });
    requireYjsUpdate(decodeBase64(update.data, { updateId, field: "data" }), { updateId, field: "data" });
    return { updateId, base64: update.data };
  });
  const acks = parsed.map(({ updateId, base64 }) => ({
    updateId,
    seq: appendUpdate(state, { chatId, updateId, base64, userId: user.id, deviceId, schemaVersion }),
  }));
  return { acks };
}

function pushUpdates(ctx) {
  return pushDocumentUpdates(ctx.state, ctx.user, ctx.deviceId, ctx.params.chatId, ctx.body);
}

function pullUpdates(ctx) {
  const { state } = ctx;
  const after = queryInteger(ctx.query, "after", 0);
  const limit = queryInteger(ctx.query, "limit", 200, { min: 1, max: 1000 });
  const { chatId } = ctx.params;
  requireDocumentReader(state, chatId, ctx.user.id);
  const latest = latestUpdateSeq(state, chatId) ?? 0;
  const key = `updates:${chatId}:${after}:${limit}`;
  let bytes = state.memo.get(key, latest);
  if (!bytes) {
    const rows = updatesAfter(state, chatId, after, limit);
    const parts = [Buffer.from('{"updates":[')];
    rows.forEach((row, index) => {
      parts.push(Buffer.from(`${index > 0 ? "," : ""}{"seq":${row.seq},"updateId":${JSON.stringify(row.updateId)},"data":"`), row.wire, QUOTE_BRACE);
    });
    parts.push(Buffer.from(`],"maxSeq":${rows.at(-1)?.seq ?? after}}`));
    bytes = Buffer.concat(parts);
    state.memo.set(key, latest, bytes, bytes.length);
  }
  return reply(200, { bytes });
}

function snapshot(ctx) {
  requireDocumentReader(ctx.state, ctx.params.chatId, ctx.user.id);
  const current = documentSnapshot(ctx.state, ctx.params.chatId);
  if (!current) return { exists: false, snapshot: null, seq: 0 };
  return reply(200, { bytes: Buffer.concat([SNAPSHOT_HEAD, current.wire, Buffer.from(`","seq":${current.seq}}`)]) });
}

export const documentRoutes = [
  { method: "POST", path: "/v3/crdt/{chatId}/updates", handler: pushUpdates },
  { method: "GET", path: "/v3/crdt/{chatId}/updates", handler: pullUpdates },
  { method: "GET", path: "/v3/crdt/{chatId}/snapshot", handler: snapshot },
];
