// Bulk seeding for tests and benchmarks: a workspace with many notes, each
// with its document (built by the caller with the front-end's own document
// code) and its search index, written in one transaction without the
// per-change checks of a push. The notes are logged as entity events like
// pushed ones, so pulls, bootstraps and the stream see them.

import { randomUUID } from "node:crypto";
import { ApiError, schemaViolation } from "./apiError.js";
import { appendUpdate, decodeBase64 } from "./documentLog.js";
import { readEntity, writeEntity } from "./entityLog.js";
import { namedUser } from "./control.js";
import { requireArray, requireObject, requireString } from "./requestFields.js";

function seedWorkspace(state, user, workspace) {
  const id = requireString(workspace, "id", { maxLength: 128 });
  const existing = readEntity(state, "workspace", id);
  if (existing) {
    if (existing.data.ownerId !== user.id) throw new ApiError(409, "CONFLICT", "该空间属于其他用户", { workspaceId: id });
    return id;
  }
  const now = state.now();
  const record = { id, name: workspace.name ?? "空间", ownerId: user.id, kind: workspace.kind ?? "personal", createdAt: now, updatedAt: now, deletedAt: null };
  writeEntity(state, { kind: "workspace", id, workspaceId: id, record, previousRev: 0 });
  state.sql("INSERT OR IGNORE INTO members (workspaceId, userId, role, joinedAt) VALUES (?, ?, 'owner', ?)").run(id, user.id, now);
  return id;
}

function seedNote(state, user, workspaceId, raw, index) {
  const note = requireObject(raw, `notes[${index}]`);
  const id = requireString(note, "id", { maxLength: 128 });
  if (readEntity(state, "chat", id)) throw new ApiError(409, "CONFLICT", "笔记已存在", { chatId: id });
  const blocks = requireArray(note, "blocks");
  const last = blocks.at(-1);
  const record = {
    id,
    workspaceId,
    parentId: null,
    title: note.title ?? "笔记",
    sortOrder: index,
    description: null,
    replyMode: "smart",
    summary: null,
    summaryUpdatedAt: null,
    summaryEditedByUser: false,
    lastMessageText: last?.text ?? null,
    lastMessageTimestamp: last?.updatedAt ?? null,
    messageCount: blocks.length,
    createdAt: note.createdAt ?? state.now(),
    updatedAt: note.updatedAt ?? state.now(),
    deletedAt: null,
  };
  writeEntity(state, { kind: "chat", id, workspaceId, record, previousRev: 0 });
  if (note.document !== undefined) {
    decodeBase64(note.document, { chatId: id, field: "document" });
    appendUpdate(state, { chatId: id, updateId: randomUUID(), base64: note.document, userId: user.id, deviceId: null, schemaVersion: 6 });
  }
  const insertBlock = state.sql("INSERT OR REPLACE INTO search_blocks (blockId, chatId, text, updatedAt, userId) VALUES (?, ?, ?, ?, ?)");
  for (const block of blocks) {
    if (typeof block?.blockId !== "string" || typeof block.text !== "string" || !Number.isFinite(block.updatedAt)) {
      throw schemaViolation(`notes[${index}].blocks`);
    }
    insertBlock.run(block.blockId, id, block.text, block.updatedAt, user.id);
  }
}

// {user, workspace: {id, name?, kind?}, notes: [{id, title?, createdAt?,
// updatedAt?, document? (base64 Yjs update), blocks: [{blockId, text,
// updatedAt}]}]}; answers {workspaceId, notes}.
function seed(ctx) {
  const { state } = ctx;
  const body = requireObject(ctx.body, "body");
  const user = namedUser(state, body.user);
  const workspaceId = seedWorkspace(state, user, requireObject(body.workspace, "workspace"));
  const notes = requireArray(body, "notes");
  notes.forEach((note, index) => seedNote(state, user, workspaceId, note, index));
  return { workspaceId, notes: notes.length };
}

export const seedingRoutes = [{ method: "POST", path: "/control/seed", public: true, maxBody: () => 512 * 1024 * 1024, handler: seed }];
