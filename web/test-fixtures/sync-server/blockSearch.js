// The cloud block index: search operations fed per note (text or
// deletion of a block) and the search over the notes the user may read.
// Also the note's list of referenced images.

import { ApiError, schemaViolation } from "./apiError.js";
import { requireDocumentWriter } from "./documentLog.js";
import { queryInteger, requireArray, requireObject, SHA256_HEX } from "./requestFields.js";

const SNIPPET_CONTEXT = 40;

function readOp(raw, index) {
  const op = requireObject(raw, `ops[${index}]`);
  if (typeof op.blockId !== "string" || op.blockId.length === 0 || op.blockId.length > 128) throw schemaViolation(`ops[${index}].blockId`);
  if (!Number.isFinite(op.updatedAt)) throw schemaViolation(`ops[${index}].updatedAt`);
  if (op.deleted === true) return { blockId: op.blockId, deleted: true, updatedAt: op.updatedAt };
  if (typeof op.text !== "string") throw schemaViolation(`ops[${index}].text`);
  return { blockId: op.blockId, deleted: false, text: op.text, updatedAt: op.updatedAt };
}

/** Applies search operations of one note as `user`; answers {applied}. */
export function applySearchOps(state, user, chatId, body) {
  const ops = requireArray(requireObject(body, "body"), "ops");
  const limit = state.settings.maxSearchOps;
  if (ops.length > limit) throw new ApiError(413, "BATCH_TOO_LARGE", `一次最多提交 ${limit} 条索引操作`, { limit, count: ops.length });
  requireDocumentWriter(state, chatId, user.id);
  const parsed = ops.map(readOp);
  const upsertBlock = state.sql(
    `INSERT INTO search_blocks (blockId, chatId, text, updatedAt, userId) VALUES (?, ?, ?, ?, ?)
     ON CONFLICT(blockId) DO UPDATE SET chatId = excluded.chatId, text = excluded.text, updatedAt = excluded.updatedAt, userId = excluded.userId`,
  );
  const deleteBlock = state.sql("DELETE FROM search_blocks WHERE blockId = ? AND chatId = ?");
  for (const op of parsed) {
    if (op.deleted) deleteBlock.run(op.blockId, chatId);
    else upsertBlock.run(op.blockId, chatId, op.text, op.updatedAt, user.id);
  }
  return { applied: parsed.length };
}

function feedOps(ctx) {
  return applySearchOps(ctx.state, ctx.user, ctx.params.chatId, ctx.body);
}

function escapeLike(text) {
  return text.replace(/[\\%_]/g, (character) => `\\${character}`);
}

function snippetOf(text, query) {
  const at = text.toLowerCase().indexOf(query.toLowerCase());
  const start = Math.max(0, at - SNIPPET_CONTEXT);
  const end = Math.min(text.length, Math.max(at, 0) + query.length + SNIPPET_CONTEXT);
  return `${start > 0 ? "…" : ""}${text.slice(start, end)}${end < text.length ? "…" : ""}`;
}

// Blocks of live notes in the user's workspaces, and of notes the server
// has no entity for yet whose blocks the user fed.
function search(ctx) {
  const query = (ctx.query.get("q") ?? "").trim();
  const limit = queryInteger(ctx.query, "limit", 20, { min: 1, max: 200 });
  if (query.length === 0) return { hits: [] };
  const rows = ctx.state
    .sql(
      `SELECT b.blockId, b.chatId, b.text, b.updatedAt FROM search_blocks b
       LEFT JOIN entities e ON e.entityType = 'chat' AND e.entityId = b.chatId
       WHERE b.text LIKE @pattern ESCAPE '\\'
         AND ((e.entityId IS NOT NULL AND e.deleted = 0 AND e.workspaceId IN (SELECT workspaceId FROM members WHERE userId = @userId))
              OR (e.entityId IS NULL AND b.userId = @userId))
       ORDER BY b.updatedAt DESC, b.blockId LIMIT @limit`,
    )
    .all({ pattern: `%${escapeLike(query)}%`, userId: ctx.user.id, limit });
  return { hits: rows.map((row) => ({ blockId: row.blockId, chatId: row.chatId, snippet: snippetOf(row.text, query), updatedAt: row.updatedAt })) };
}

// The images a note's document refers to; each must be an uploaded blob.
function putBlobRefs(ctx) {
  const { state } = ctx;
  const { chatId } = ctx.params;
  const shas = requireArray(requireObject(ctx.body, "body"), "shas");
  if (!shas.every((sha) => typeof sha === "string" && SHA256_HEX.test(sha))) throw schemaViolation("shas", "shas 必须是 64 位小写十六进制的列表");
  requireDocumentWriter(state, chatId, ctx.user.id);
  const unique = [...new Set(shas)].sort();
  const unknown = unique.filter((sha) => !state.sql("SELECT 1 FROM blobs WHERE sha256 = ?").get(sha));
  if (unknown.length > 0) throw new ApiError(409, "BLOB_UNKNOWN", "服务端没有这些文件", { shas: unknown });
  state.sql("DELETE FROM blob_refs WHERE chatId = ?").run(chatId);
  const insert = state.sql("INSERT INTO blob_refs (chatId, sha256) VALUES (?, ?)");
  for (const sha of unique) insert.run(chatId, sha);
  return { chatId, shas: unique };
}

export const blockSearchRoutes = [
  { method: "POST", path: "/v3/search/{chatId}/ops", handler: feedOps },
  { method: "GET", path: "/v3/search", handler: search },
  { method: "PUT", path: "/v3/chats/{chatId}/blob-refs", handler: putBlobRefs },
];
