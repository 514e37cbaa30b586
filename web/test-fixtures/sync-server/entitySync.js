// Entity sync: push of changes on a base revision (merged field by field
// when the base is older than the server's revision), pull of the event
// log by cursor, acknowledgement, and the bootstrap of one workspace.
// A push is all or nothing: the first refused change refuses the request.

import { ApiError, schemaViolation } from "./apiError.js";
import { entityAtRev, eventJson, maxSeq, normalizeEntityType, readEntity, recordJsonWithRev, visibleEvents, writeEntity } from "./entityLog.js";
import { mergeEntity, policyOf } from "./fieldMerge.js";
import { reply } from "./reply.js";
import { queryInteger, requireArray, requireInteger, requireObject, requireString } from "./requestFields.js";
import { requireMember, requireWriter, workspacesOf } from "./workspaceAccess.js";

function readChange(raw, index) {
  const change = requireObject(raw, `changes[${index}]`);
  const changeId = requireString(change, "changeId", { maxLength: 128 });
  const fail = (field, message) => new ApiError(400, "SCHEMA_VIOLATION", message, { changeId, field });
  const kind = normalizeEntityType(change.entityType);
  if (!kind) throw fail("entityType", `不支持的实体类型：${change.entityType}`);
  if (typeof change.entityId !== "string" || change.entityId.length === 0 || change.entityId.length > 128) {
    throw fail("entityId", "entityId 必须是非空文本");
  }
  if (change.operation !== "upsert" && change.operation !== "delete") throw fail("operation", "operation 必须是 upsert 或 delete");
  if (!Number.isInteger(change.baseRev) || change.baseRev < 0) throw fail("baseRev", "baseRev 必须是非负整数");
  const entity = change.operation === "upsert" ? change.entity : null;
  if (change.operation === "upsert") {
    if (entity === null || typeof entity !== "object" || Array.isArray(entity)) throw fail("entity", "upsert 需要 entity 对象");
    if (entity.id !== undefined && entity.id !== change.entityId) throw fail("entity.id", "entity.id 与 entityId 不一致");
  }
  const deletedAt = change.tombstone?.deletedAt;
  if (change.operation === "delete" && deletedAt !== undefined && !Number.isFinite(deletedAt)) {
    throw fail("tombstone.deletedAt", "tombstone.deletedAt 必须是数字");
  }
  return { changeId, entityType: change.entityType, kind, entityId: change.entityId, operation: change.operation, baseRev: change.baseRev, entity, deletedAt };
}

function revisionError(code, change, currentRev, message) {
  return new ApiError(409, code, message, {
    changeId: change.changeId,
    entityType: change.kind,
    entityId: change.entityId,
    currentRev,
  });
}

// The server keeps the fields it owns: a record's identity, its
// workspace, and for a workspace its owner and kind (which only the
// conversion to shared changes).
function keepServerFields(kind, record, current, workspaceId) {
  const kept = { ...record };
  for (const field of Object.keys({ ...current, ...record })) {
    if (policyOf(kind, field) !== "immutable") continue;
    if (current && field in current) kept[field] = current[field];
  }
  if (kind === "workspace") {
    kept.ownerId = current?.ownerId ?? kept.ownerId;
    kept.kind = current?.kind ?? "personal";
  } else {
    kept.workspaceId = workspaceId;
  }
  return kept;
}

function requireUploadedBlob(state, change, record) {
  const sha = record.blobSha256;
  if (typeof sha !== "string" || sha.length === 0) return;
  if (!state.sql("SELECT 1 FROM blobs WHERE kind = 'audio' AND sha256 = ?").get(sha)) {
    throw new ApiError(409, "BLOB_NOT_UPLOADED", "录音文件尚未上传", { changeId: change.changeId, shas: [sha] });
  }
}

function createEntity(state, user, change) {
  const { kind, entityId } = change;
  let workspaceId;
  let record;
  if (kind === "workspace") {
    workspaceId = entityId;
    record = keepServerFields(kind, { ...change.entity, id: entityId, ownerId: user.id }, null, workspaceId);
    state.sql("INSERT OR IGNORE INTO members (workspaceId, userId, role, joinedAt) VALUES (?, ?, 'owner', ?)").run(entityId, user.id, state.now());
  } else {
    workspaceId = change.entity.workspaceId;
    if (typeof workspaceId !== "string" || workspaceId.length === 0) {
      throw new ApiError(400, "SCHEMA_VIOLATION", "entity.workspaceId 必须是非空文本", { changeId: change.changeId, field: "entity.workspaceId" });
    }
    if (!readEntity(state, "workspace", workspaceId)) {
      throw new ApiError(409, "PARENT_NOT_FOUND", "改动所属的空间还不存在", { changeId: change.changeId, workspaceId });
    }
    requireWriter(state, workspaceId, user.id);
    record = keepServerFields(kind, { ...change.entity, id: entityId }, null, workspaceId);
    if (kind === "audio") requireUploadedBlob(state, change, record);
  }
  const rev = writeEntity(state, { kind, id: entityId, workspaceId, record, previousRev: 0 });
  return { rev, entity: record };
}

function updateEntity(state, user, change, current) {
  const { kind, entityId, baseRev } = change;
  requireWriter(state, current.workspaceId, user.id);
  if (baseRev > current.rev) {
    throw revisionError("BATCH_ORDER_INVALID", change, current.rev, "改动基于的版本比服务端还新");
  }
  if (baseRev === 0) {
    throw revisionError("ID_REUSE_REJECTED", change, current.rev, "该 id 在服务端已存在");
  }
  const theirs = current.data;
  let record;
  let conflicts = [];
  if (change.operation === "delete") {
    if (theirs.deletedAt !== null && theirs.deletedAt !== undefined) return { rev: current.rev, entity: theirs };
    const deletedAt = change.deletedAt ?? state.now();
    record = { ...theirs, deletedAt, updatedAt: Math.max(Number(theirs.updatedAt) || 0, deletedAt) };
  } else if (baseRev === current.rev) {
    record = keepServerFields(kind, { ...change.entity, id: entityId }, theirs, current.workspaceId);
  } else {
    const base = entityAtRev(state, kind, entityId, baseRev) ?? {};
    const merge = mergeEntity(kind, base, { ...change.entity, id: entityId }, theirs);
    record = merge.merged;
    for (const conflict of merge.conflicts) {
      if (conflict.field in theirs) record[conflict.field] = theirs[conflict.field];
    }
    conflicts = merge.conflicts.map((conflict) => ({ ...conflict, resolution: "theirs" }));
    record = keepServerFields(kind, record, theirs, current.workspaceId);
  }
  if (kind === "audio" && change.operation === "upsert") requireUploadedBlob(state, change, record);
  const rev = writeEntity(state, { kind, id: entityId, workspaceId: current.workspaceId, record, previousRev: current.rev });
  return conflicts.length > 0 ? { rev, entity: record, conflicts } : { rev, entity: record };
}

function applyChange(state, user, change) {
  const current = readEntity(state, change.kind, change.entityId);
  if (!current) {
    if (change.baseRev > 0) throw revisionError("BATCH_ORDER_INVALID", change, 0, "改动基于的版本在服务端不存在");
    if (change.operation === "delete") return {};
    return createEntity(state, user, change);
  }
  return updateEntity(state, user, change, current);
}

/** Answers earlier answers for ids seen before, and stores new ones. */
export function answerOnce(state, scope, requestId, userId, produce) {
  const seen = state.sql("SELECT userId, answer FROM answered_requests WHERE scope = ? AND requestId = ?").get(scope, requestId);
  if (seen) {
    if (seen.userId !== userId) throw new ApiError(409, "ID_REUSE_REJECTED", "该 id 已被其他账号使用", { [`${scope}Id`]: requestId });
    return JSON.parse(seen.answer);
  }
  const answer = produce();
  state.sql("INSERT INTO answered_requests (scope, requestId, userId, answer) VALUES (?, ?, ?, ?)").run(scope, requestId, userId, JSON.stringify(answer));
  return answer;
}

/** Applies a push as `user`; answers {results}. Runs inside the request's transaction. */
export function pushChanges(state, user, body) {
  requireObject(body, "body");
  const changes = requireArray(body, "changes");
  const limit = state.settings.maxPushChanges;
  if (changes.length > limit) {
    throw new ApiError(413, "BATCH_TOO_LARGE", `一次最多提交 ${limit} 条改动`, { limit, count: changes.length });
  }
  const parsed = changes.map(readChange);
  const results = parsed.map((change) =>
    answerOnce(state, "change", change.changeId, user.id, () => ({
      changeId: change.changeId,
      entityType: change.entityType,
      entityId: change.entityId,
      ...applyChange(state, user, change),
    })),
  );
  return { results };
}

function pull(ctx) {
  const { state, user } = ctx;
  const cursor = queryInteger(ctx.query, "cursor", 0);
  const limit = queryInteger(ctx.query, "limit", 200, { min: 1, max: 1000 });
  const { oldestSeq } = state.settings;
  if (cursor + 1 < oldestSeq) {
    throw new ApiError(410, "CURSOR_EXPIRED", "同步进度过旧，需要重新拉取空间数据", {
      oldestSeq,
      workspaceIds: workspacesOf(state, user.id),
    });
  }
  // What a user sees changes only with a new event (membership changes are
  // events too), so the log's last sequence keys a remembered page.
  const latest = maxSeq(state);
  const key = `pull:${user.id}:${cursor}:${limit}`;
  let bytes = state.memo.get(key, latest);
  if (!bytes) {
    const rows = visibleEvents(state, user.id, cursor, limit + 1);
    const hasMore = rows.length > limit;
    const page = rows.slice(0, limit);
    const nextCursor = hasMore ? page.at(-1).seq : Math.max(cursor, latest);
    bytes = Buffer.from(`{"events":[${page.map(eventJson).join(",")}],"nextCursor":${nextCursor},"hasMore":${hasMore}}`);
    state.memo.set(key, latest, bytes, bytes.length);
  }
  return reply(200, { bytes });
}

function ack(ctx) {
  const deviceId = requireString(ctx.body, "deviceId", { maxLength: 128 });
  const cursor = requireInteger(ctx.body, "cursor");
  ctx.state
    .sql("UPDATE devices SET ackCursor = MAX(ackCursor, ?) WHERE deviceId = ? AND userId = ?")
    .run(cursor, deviceId, ctx.user.id);
  return { deviceId, cursor };
}

// The live records of one kind as a JSON list, each with its revision.
function recordsJson(state, kind, workspaceId) {
  const rows = state
    .sql("SELECT rev, data FROM entities WHERE entityType = ? AND workspaceId = ? AND deleted = 0 ORDER BY entityId")
    .all(kind, workspaceId);
  return `[${rows.map((row) => recordJsonWithRev(row.data, row.rev)).join(",")}]`;
}

// Every write of a workspace's entities logs an event of the workspace, so
// its last event's sequence tells whether a remembered answer still holds.
function bootstrap(ctx) {
  const { state } = ctx;
  const workspaceId = ctx.params.workspaceId;
  requireMember(state, workspaceId, ctx.user.id);
  const latest = state.sql("SELECT MAX(seq) AS seq FROM events WHERE workspaceId = ?").get(workspaceId).seq;
  const key = `bootstrap:${workspaceId}`;
  let bytes = latest === null ? undefined : state.memo.get(key, latest);
  if (!bytes) {
    const workspace = state.sql("SELECT rev, data FROM entities WHERE entityType = 'workspace' AND entityId = ?").get(workspaceId);
    const text = `{"workspaces":[${recordJsonWithRev(workspace.data, workspace.rev)}],"chats":${recordsJson(state, "chat", workspaceId)},"audios":${recordsJson(state, "audio", workspaceId)}}`;
    bytes = Buffer.from(text);
    if (latest !== null) state.memo.set(key, latest, bytes, bytes.length);
  }
  return reply(200, { bytes });
}

function push(ctx) {
  if (ctx.body === null || typeof ctx.body !== "object" || Array.isArray(ctx.body)) throw schemaViolation("body");
  return pushChanges(ctx.state, ctx.user, ctx.body);
}

export const entitySyncRoutes = [
  { method: "POST", path: "/v3/sync/push", handler: push },
  { method: "GET", path: "/v3/sync/pull", handler: pull },
  { method: "POST", path: "/v3/sync/ack", handler: ack },
  { method: "GET", path: "/v3/workspaces/{workspaceId}/bootstrap", handler: bootstrap },
];
