// The entity kinds of the sync protocol and their local tables.

export type SyncKind = "workspace" | "chat" | "audio";

const SYNC_TABLES: Readonly<Record<SyncKind, string>> = {
  workspace: "workspaces",
  chat: "chats",
  audio: "audio_records",
};

/** The kind an `entityType` names (`audio_record` is read as `audio`), or null for none. */
export function normalizeEntityType(entityType: string): SyncKind | null {
  if (entityType === "audio_record") return "audio";
  return entityType === "workspace" || entityType === "chat" || entityType === "audio" ? entityType : null;
}

export function syncTable(kind: SyncKind): string {
  return SYNC_TABLES[kind];
}
