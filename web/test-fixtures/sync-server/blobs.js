// Media blobs by kind and SHA-256: the two-step upload (init, then PUT of
// the bytes, whose hash is checked), the download address and the download
// itself. The download address is signed and expires, so the web view can
// load it directly without a bearer token. With the setting
// `absoluteUploads` the upload address is a signed one on the object
// store's port instead, which takes no bearer token either.

import { createHash, createHmac, timingSafeEqual } from "node:crypto";
import { ApiError, schemaViolation } from "./apiError.js";
import { reply } from "./reply.js";
import { optionalString, requireInteger, SHA256_HEX } from "./requestFields.js";

const KINDS = ["audio", "image"];

function requireKind(kind) {
  if (!KINDS.includes(kind)) throw schemaViolation("kind", `不支持的媒体类型：${kind}`);
  return kind;
}

function requireSha(sha) {
  if (typeof sha !== "string" || !SHA256_HEX.test(sha)) throw schemaViolation("sha256", "sha256 必须是 64 位小写十六进制");
  return sha;
}

export function storedBlob(state, kind, sha) {
  return state.sql("SELECT kind, sha256, contentType, sizeBytes FROM blobs WHERE kind = ? AND sha256 = ?").get(kind, sha) ?? null;
}

function initUpload(ctx) {
  const { state } = ctx;
  const kind = requireKind(ctx.params.kind);
  const sha256 = requireSha(ctx.body.sha256);
  const sizeBytes = requireInteger(ctx.body, "sizeBytes");
  const contentType = optionalString(ctx.body, "contentType", { maxLength: 128 });
  if (sizeBytes > state.settings.maxBlobBytes) {
    throw new ApiError(413, "BLOB_TOO_LARGE", "文件过大", { limit: state.settings.maxBlobBytes });
  }
  const existing = storedBlob(state, kind, sha256);
  if (existing) return { exists: true, sha256, sizeBytes: existing.sizeBytes, contentType: existing.contentType };
  state
    .sql(`INSERT INTO blob_uploads (kind, sha256, sizeBytes, contentType, userId, createdAt) VALUES (?, ?, ?, ?, ?, ?)
          ON CONFLICT(kind, sha256, userId) DO UPDATE SET sizeBytes = excluded.sizeBytes, contentType = excluded.contentType`)
    .run(kind, sha256, sizeBytes, contentType, ctx.user.id, state.now());
  if (state.settings.absoluteUploads) {
    const expires = state.now() + state.settings.downloadUrlTtlMs;
    const query = `user=${encodeURIComponent(ctx.user.id)}&expires=${expires}&signature=${signature(state, `upload/${ctx.user.id}/${kind}`, sha256, expires)}`;
    return { exists: false, uploadUrl: `${ctx.server.objectStoreUrl}/objects/${kind}/${sha256}?${query}`, method: "PUT", headers: {} };
  }
  return { exists: false, uploadUrl: `/v3/blobs/${kind}/${sha256}/upload`, method: "PUT", headers: {} };
}

// Stores the uploaded bytes for `userId` once their hash matches.
function storeUpload(ctx, kind, sha256, userId) {
  const { state } = ctx;
  const pending = state.sql("SELECT * FROM blob_uploads WHERE kind = ? AND sha256 = ? AND userId = ?").get(kind, sha256, userId);
  if (!pending && !storedBlob(state, kind, sha256)) {
    throw new ApiError(409, "UPLOAD_NOT_INITIATED", "请先调用 init-upload", { sha256 });
  }
  const actual = createHash("sha256").update(ctx.bytes).digest("hex");
  if (actual !== sha256) throw new ApiError(400, "BLOB_HASH_MISMATCH", "上传内容与声明的哈希不符", { expected: sha256, actual });
  if (state.settings.discardUploads) return { sha256, sizeBytes: ctx.bytes.length };
  const contentType = pending?.contentType ?? ctx.headers["content-type"] ?? null;
  state
    .sql(`INSERT OR IGNORE INTO blobs (kind, sha256, contentType, sizeBytes, data, uploadedBy, uploadedAt) VALUES (?, ?, ?, ?, ?, ?, ?)`)
    .run(kind, sha256, contentType, ctx.bytes.length, ctx.bytes, userId, state.now());
  state.sql("DELETE FROM blob_uploads WHERE kind = ? AND sha256 = ?").run(kind, sha256);
  return { sha256, sizeBytes: ctx.bytes.length };
}

function upload(ctx) {
  return storeUpload(ctx, requireKind(ctx.params.kind), requireSha(ctx.params.sha), ctx.user.id);
}

// The object store's PUT: no bearer token, only the signed address.
function objectUpload(ctx) {
  const { state } = ctx;
  const kind = requireKind(ctx.params.kind);
  const sha = requireSha(ctx.params.sha);
  const userId = ctx.query.get("user") ?? "";
  const expires = Number(ctx.query.get("expires"));
  if (!signatureMatches(ctx.query.get("signature"), signature(state, `upload/${userId}/${kind}`, sha, expires))) {
    throw new ApiError(403, "UPLOAD_URL_INVALID", "上传地址无效");
  }
  if (expires <= state.now()) throw new ApiError(403, "UPLOAD_URL_EXPIRED", "上传地址已过期");
  return storeUpload(ctx, kind, sha, userId);
}

function signature(state, kind, sha, expires) {
  return createHmac("sha256", state.settings.downloadSecret).update(`${kind}/${sha}/${expires}`).digest("hex");
}

function signatureMatches(given, expected) {
  const a = Buffer.from(given ?? "", "utf8");
  const b = Buffer.from(expected, "utf8");
  return a.length === b.length && timingSafeEqual(a, b);
}

function downloadUrl(ctx) {
  const { state } = ctx;
  const kind = requireKind(ctx.params.kind);
  const sha = requireSha(ctx.params.sha);
  if (!storedBlob(state, kind, sha)) throw new ApiError(404, "BLOB_NOT_FOUND", "服务端没有这个文件", { sha256: sha });
  const expires = state.now() + state.settings.downloadUrlTtlMs;
  const query = `expires=${expires}&signature=${signature(state, kind, sha, expires)}`;
  return { downloadUrl: `${ctx.server.baseUrl}/blobs/${kind}/${sha}?${query}`, expiresAt: new Date(expires).toISOString() };
}

function download(ctx) {
  const { state } = ctx;
  const kind = requireKind(ctx.params.kind);
  const sha = requireSha(ctx.params.sha);
  const expires = Number(ctx.query.get("expires"));
  if (!signatureMatches(ctx.query.get("signature"), signature(state, kind, sha, expires))) {
    throw new ApiError(403, "DOWNLOAD_URL_INVALID", "下载地址无效");
  }
  if (expires <= state.now()) throw new ApiError(403, "DOWNLOAD_URL_EXPIRED", "下载地址已过期");
  const row = state.sql("SELECT contentType, data FROM blobs WHERE kind = ? AND sha256 = ?").get(kind, sha);
  if (!row) throw new ApiError(404, "BLOB_NOT_FOUND", "服务端没有这个文件", { sha256: sha });
  return reply(200, { bytes: row.data, headers: { "Content-Type": row.contentType ?? "application/octet-stream" } });
}

export const blobRoutes = [
  { method: "POST", path: "/v3/blobs/{kind}/init-upload", handler: initUpload },
  { method: "PUT", path: "/v3/blobs/{kind}/{sha}/upload", raw: true, maxBody: (state) => state.settings.maxBlobBytes, handler: upload },
  { method: "GET", path: "/v3/blobs/{kind}/{sha}/download-url", handler: downloadUrl },
  { method: "GET", path: "/blobs/{kind}/{sha}", public: true, handler: download },
  { method: "PUT", path: "/objects/{kind}/{sha}", public: true, raw: true, objectStore: true, maxBody: (state) => state.settings.maxBlobBytes, handler: objectUpload },
];

/** Removes a stored blob, as an object store that lost it: answers {forgotten}. */
export function forgetBlob(state, kind, sha) {
  return { forgotten: state.sql("DELETE FROM blobs WHERE kind = ? AND sha256 = ?").run(requireKind(kind), requireSha(sha)).changes };
}
