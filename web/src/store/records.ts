// The records of the four tables the user works with, keyed by column name.
// Columns a reader may not find in an old row are optional.

/** What `block_index.segments` holds: the block's text, audio and image parts. */
export interface StoredSegment {
  type: string;
  [key: string]: unknown;
}

/** Sync bookkeeping shared by the synced tables. */
export interface SyncColumns {
  syncStatus?: string | null;
  serverUpdatedAt?: number | null;
  deletedAt?: number | null;
  serverRev?: number | null;
  lastServerSnapshot?: string | null;
  dirtyFields?: string;
}

export interface WorkspaceRecord extends SyncColumns {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  userId?: string | null;
  ownerId?: string | null;
  kind?: string;
  noAccessAt?: number | null;
  role?: string | null;
}

/** The fields `addWorkspace` writes. */
export type NewWorkspace = Pick<WorkspaceRecord, "id" | "name" | "createdAt" | "updatedAt">;

export type WorkspacePatch = Partial<Pick<WorkspaceRecord, "name" | "updatedAt">>;

export type ReplyMode = "smart" | "always" | "silent";

/** A note (`chats` row). */
export interface ChatRecord extends SyncColumns {
  id: string;
  workspaceId: string;
  parentId?: string | null;
  sortOrder?: number | null;
  title: string;
  description?: string | null;
  replyMode?: ReplyMode | string | null;
  createdAt: number;
  updatedAt: number;
  lastMessageText?: string | null;
  lastMessageTimestamp?: number | null;
  messageCount?: number;
  summary?: string | null;
  summaryUpdatedAt?: number | null;
  summaryEditedByUser?: number | boolean;
  messageCountSinceSummary?: number;
}

/** The fields `addChat` writes. */
export type NewChat = Pick<
  ChatRecord,
  | "id"
  | "workspaceId"
  | "parentId"
  | "sortOrder"
  | "title"
  | "description"
  | "replyMode"
  | "createdAt"
  | "updatedAt"
  | "lastMessageText"
  | "lastMessageTimestamp"
  | "messageCount"
>;

export type ChatPatch = Partial<
  Pick<
    ChatRecord,
    | "title"
    | "description"
    | "replyMode"
    | "parentId"
    | "sortOrder"
    | "updatedAt"
    | "lastMessageText"
    | "lastMessageTimestamp"
    | "messageCount"
    | "summary"
    | "summaryUpdatedAt"
    | "summaryEditedByUser"
    | "messageCountSinceSummary"
  >
>;

export interface ChatOrderItem {
  id: string;
  sortOrder: number | null;
  parentId?: string | null;
}

export type BlockRole = "user" | "assistant";

/** One top-level message of a note (`block_index` row), with `segments` parsed. */
export interface BlockRecord extends SyncColumns {
  id: string;
  chatId: string;
  workspaceId?: string;
  text: string;
  segments?: StoredSegment[];
  role: BlockRole;
  timestamp: number;
  updatedAt?: number | null;
  editedAt?: number | null;
  status?: string | null;
}

/** The fields `addMessage` writes. */
export type NewBlock = Pick<BlockRecord, "id" | "chatId" | "text" | "segments" | "role" | "timestamp" | "editedAt" | "status">;

/** A voice clip (`audio_records` row). */
export interface AudioRecord extends SyncColumns {
  id: string;
  uri: string;
  duration: number;
  transcript?: string | null;
  transcriptStatus?: string;
  createdAt: number;
  ossKey?: string | null;
  blobSha256?: string | null;
  contentType?: string | null;
  sizeBytes?: number | null;
  workspaceId?: string;
}

/** The fields `addAudioRecord` writes. */
export type NewAudioRecord = Pick<
  AudioRecord,
  "id" | "uri" | "duration" | "transcript" | "transcriptStatus" | "createdAt" | "blobSha256" | "contentType" | "sizeBytes" | "workspaceId"
>;

export type AudioRecordPatch = Partial<
  Pick<AudioRecord, "uri" | "duration" | "transcript" | "transcriptStatus" | "blobSha256" | "contentType" | "sizeBytes">
>;
