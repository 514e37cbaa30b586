// Builders of entity records and push changes for the server's tests, so
// a test reads as the change it sends.

import { randomUUID } from "node:crypto";

export interface Change {
  changeId: string;
  entityType: string;
  entityId: string;
  operation: "upsert" | "delete";
  baseRev: number;
  entity?: Record<string, unknown>;
  tombstone?: { deletedAt: number };
}

export function workspaceRecord(id: string, fields: Record<string, unknown> = {}) {
  return { id, name: "空间", ownerId: null, kind: "personal", createdAt: 1000, updatedAt: 1000, deletedAt: null, ...fields };
}

export function chatRecord(id: string, workspaceId: string, fields: Record<string, unknown> = {}) {
  return {
    id,
    workspaceId,
    parentId: null,
    title: "笔记",
    sortOrder: 10,
    description: null,
    replyMode: "smart",
    summary: null,
    summaryUpdatedAt: null,
    summaryEditedByUser: false,
    lastMessageText: null,
    lastMessageTimestamp: null,
    messageCount: 0,
    createdAt: 1000,
    updatedAt: 1000,
    deletedAt: null,
    ...fields,
  };
}

export function upsert(entityType: string, entity: Record<string, unknown> & { id: unknown }, baseRev = 0): Change {
  return { changeId: randomUUID(), entityType, entityId: String(entity.id), operation: "upsert", baseRev, entity };
}

export function remove(entityType: string, entityId: string, baseRev: number, deletedAt = 5000): Change {
  return { changeId: randomUUID(), entityType, entityId, operation: "delete", baseRev, tombstone: { deletedAt } };
}
