// Typed reads and writes of workspaces, notes, blocks and voice clips.
// Writes that replace a row by id keep what only the sync engine and the AI
// write (server revision, snapshot, deletion mark, summaries): a local write
// over a row that came from the server must not make it look new.

import { getDatabase } from "./database";
import type { DatabaseHandle, SqlParam, SqlRow } from "./databaseHandle";
import { migrate } from "./migrate";
import { readServerRev } from "./entityKinds";
import {
  type AudioRecord,
  type AudioRecordPatch,
  type BlockRecord,
  type ChatOrderItem,
  type ChatPatch,
  type ChatRecord,
  type NewAudioRecord,
  type NewBlock,
  type NewChat,
  type NewWorkspace,
  type StoredSegment,
  type WorkspacePatch,
  type WorkspaceRecord,
} from "./records";

/** The JSON text stored for a block's segments: NULL for none. */
export function segmentsToText(segments: readonly StoredSegment[] | null | undefined): string | null {
  return segments && segments.length > 0 ? JSON.stringify(segments) : null;
}

/** The parsed segments of a stored text; absent for NULL, malformed or non-list text. */
export function segmentsFromText(text: unknown): StoredSegment[] | undefined {
  if (typeof text !== "string") return undefined;
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as StoredSegment[]) : undefined;
  } catch {
    return undefined;
  }
}

function toBlock(row: SqlRow): BlockRecord {
  const block = { ...row } as unknown as BlockRecord;
  const segments = segmentsFromText(row.segments);
  if (segments) block.segments = segments;
  else delete block.segments;
  return block;
}

function orNull(value: SqlParam): SqlParam {
  return value === undefined ? null : value;
}

// "a = ?, b = ?" for the columns of `order` that `patch` holds (undefined
// counts as absent; null writes NULL).
function assignments<T extends object>(
  patch: T,
  order: readonly (keyof T & string)[],
  convert: (column: keyof T & string, value: unknown) => SqlParam = (_c, v) => v as SqlParam,
): { sql: string; params: SqlParam[] } {
  const parts: string[] = [];
  const params: SqlParam[] = [];
  for (const column of order) {
    const value = patch[column];
    if (value === undefined) continue;
    parts.push(`${column} = ?`);
    params.push(convert(column, value));
  }
  return { sql: parts.join(", "), params };
}

/** Notes per statement of an order change: three parameters at most each, well inside SQLite's limit. */
const ORDER_ROWS_PER_STATEMENT = 200;

const CHAT_PATCH_ORDER = [
  "title",
  "description",
  "replyMode",
  "parentId",
  "sortOrder",
  "updatedAt",
  "lastMessageText",
  "lastMessageTimestamp",
  "messageCount",
  "summary",
  "summaryUpdatedAt",
  "summaryEditedByUser",
  "messageCountSinceSummary",
] as const satisfies readonly (keyof ChatPatch)[];

const AUDIO_PATCH_ORDER = [
  "uri",
  "duration",
  "transcript",
  "transcriptStatus",
  "blobSha256",
  "contentType",
  "sizeBytes",
] as const satisfies readonly (keyof AudioRecordPatch)[];

// A note added over a deleted one is live again: it is recorded as a create.
const UPSERT_CHAT = `INSERT INTO chats (id, workspaceId, parentId, sortOrder, title, description, replyMode, createdAt, updatedAt,
    lastMessageText, lastMessageTimestamp, messageCount)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
  ON CONFLICT(id) DO UPDATE SET workspaceId = excluded.workspaceId, parentId = excluded.parentId, sortOrder = excluded.sortOrder,
    title = excluded.title, description = excluded.description, replyMode = excluded.replyMode, createdAt = excluded.createdAt,
    updatedAt = excluded.updatedAt, lastMessageText = excluded.lastMessageText,
    lastMessageTimestamp = excluded.lastMessageTimestamp, messageCount = excluded.messageCount, deletedAt = NULL`;

// A new block takes its note's workspace. Written as one message
// (`addMessage`) a deleted block is live again; written with others (a
// batch) a block that is already deleted stays deleted, with its status.
const upsertBlock = (revive: boolean) => `INSERT INTO block_index (id, chatId, workspaceId, text, segments, role, timestamp, editedAt, status)
  VALUES (?, ?, COALESCE((SELECT workspaceId FROM chats WHERE id = ?), ''), ?, ?, ?, ?, ?, ?)
  ON CONFLICT(id) DO UPDATE SET chatId = excluded.chatId, text = excluded.text, segments = excluded.segments,
    role = excluded.role, timestamp = excluded.timestamp, editedAt = excluded.editedAt,
    ${revive ? "status = excluded.status, deletedAt = NULL" : "status = CASE WHEN block_index.deletedAt IS NULL THEN excluded.status ELSE block_index.status END"},
    workspaceId = CASE WHEN block_index.workspaceId = '' THEN excluded.workspaceId ELSE block_index.workspaceId END`;
const UPSERT_BLOCK = upsertBlock(false);
const REVIVE_BLOCK = upsertBlock(true);

const UPSERT_AUDIO = `INSERT INTO audio_records (id, uri, duration, transcript, transcriptStatus, createdAt, blobSha256, contentType,
    sizeBytes, workspaceId)
  VALUES (?, ?, ?, ?, COALESCE(?, 'none'), ?, ?, ?, ?, COALESCE(?, ''))
  ON CONFLICT(id) DO UPDATE SET uri = excluded.uri, duration = excluded.duration, transcript = excluded.transcript,
    transcriptStatus = excluded.transcriptStatus, createdAt = excluded.createdAt, blobSha256 = excluded.blobSha256,
    contentType = excluded.contentType, sizeBytes = excluded.sizeBytes, workspaceId = excluded.workspaceId`;

const LIVE_BLOCKS_OF_NOTE = "FROM block_index b WHERE b.chatId = chats.id AND b.deletedAt IS NULL";
const NEWEST_LIVE_BLOCK = `${LIVE_BLOCKS_OF_NOTE} ORDER BY b.timestamp DESC, b.id DESC LIMIT 1`;

function upsertBlockParams(block: NewBlock): SqlParam[] {
  return [
    block.id,
    block.chatId,
    block.chatId,
    block.text,
    segmentsToText(block.segments),
    block.role,
    block.timestamp,
    orNull(block.editedAt),
    block.status ?? "read",
  ];
}

/**
 * The typed access to the store's record tables. One shared instance per
 * page (`getRepository`); `within` gives one bound to a transaction's handle.
 * Every method rejects with the database's error unchanged; methods of more
 * than one statement run in one transaction and leave nothing on failure.
 */
export class LocalRepository {
  private handle: DatabaseHandle | null;

  constructor(handle: DatabaseHandle | null = null) {
    this.handle = handle;
  }

  /** Fetches the page's handle (once). */
  async init(): Promise<void> {
    if (!this.handle) this.handle = await getDatabase();
  }

  /** Brings a freshly opened database to the current schema. */
  migrate(db: DatabaseHandle): Promise<void> {
    return migrate(db);
  }

  /** A repository whose statements go through `tx`, for use inside that transaction's body. */
  within(tx: DatabaseHandle): LocalRepository {
    return new LocalRepository(tx);
  }

  /** Runs `body` in one transaction (nested in this repository's own, when it has one). */
  async transaction<T>(body: (repo: LocalRepository, tx: DatabaseHandle) => Promise<T>): Promise<T> {
    const db = await this.db();
    return db.withTransactionAsync((tx) => body(new LocalRepository(tx), tx));
  }

  private async db(): Promise<DatabaseHandle> {
    await this.init();
    return this.handle as DatabaseHandle;
  }

  /** The row's server revision; 0 for an unknown kind, a missing row or no positive revision. */
  async getServerRev(kind: string, id: string): Promise<number> {
    return readServerRev(await this.db(), kind, id);
  }

  // Workspaces

  async getWorkspaces(): Promise<WorkspaceRecord[]> {
    return (await this.db()).getAllAsync<WorkspaceRecord>("SELECT * FROM workspaces WHERE deletedAt IS NULL ORDER BY updatedAt DESC");
  }

  async getWorkspace(id: string): Promise<WorkspaceRecord | null> {
    return (await this.db()).getFirstAsync<WorkspaceRecord>("SELECT * FROM workspaces WHERE id = ? AND deletedAt IS NULL", [id]);
  }

  /** Inserts the workspace; over an existing id only its name and `updatedAt` change. */
  async addWorkspace(workspace: NewWorkspace): Promise<void> {
    await (await this.db()).runAsync(
      `INSERT INTO workspaces (id, name, createdAt, updatedAt) VALUES (?, ?, ?, ?)
        ON CONFLICT(id) DO UPDATE SET name = excluded.name, updatedAt = excluded.updatedAt`,
      [workspace.id, workspace.name, workspace.createdAt, workspace.updatedAt],
    );
  }

  async updateWorkspace(id: string, patch: WorkspacePatch): Promise<void> {
    const set = assignments(patch, ["name", "updatedAt"]);
    if (!set.sql) return;
    await (await this.db()).runAsync(`UPDATE workspaces SET ${set.sql} WHERE id = ?`, [...set.params, id]);
  }

  async deleteWorkspace(id: string): Promise<void> {
    const now = Date.now();
    await (await this.db()).runAsync("UPDATE workspaces SET deletedAt = ?, updatedAt = ? WHERE id = ?", [now, now, id]);
  }

  // Notes

  async getChats(workspaceId: string): Promise<ChatRecord[]> {
    return (await this.db()).getAllAsync<ChatRecord>(
      "SELECT * FROM chats WHERE workspaceId = ? AND deletedAt IS NULL ORDER BY updatedAt DESC",
      [workspaceId],
    );
  }

  async getChat(id: string): Promise<ChatRecord | null> {
    return (await this.db()).getFirstAsync<ChatRecord>("SELECT * FROM chats WHERE id = ? AND deletedAt IS NULL", [id]);
  }

  /** The live note updated last among live workspaces (only `workspaceId`'s, when given), or null. */
  async getRecentChat(workspaceId?: string): Promise<ChatRecord | null> {
    const inWorkspace = workspaceId === undefined ? "" : "AND c.workspaceId = ?";
    return (await this.db()).getFirstAsync<ChatRecord>(
      `SELECT c.* FROM chats c JOIN workspaces w ON w.id = c.workspaceId
        WHERE c.deletedAt IS NULL AND w.deletedAt IS NULL ${inWorkspace}
        ORDER BY c.updatedAt DESC LIMIT 1`,
      workspaceId === undefined ? [] : [workspaceId],
    );
  }

  /** Writes the note's listed fields and makes it live; over an existing id the other columns keep their values. */
  async addChat(chat: NewChat): Promise<void> {
    await (await this.db()).runAsync(UPSERT_CHAT, [
      chat.id,
      chat.workspaceId,
      orNull(chat.parentId),
      orNull(chat.sortOrder),
      chat.title,
      orNull(chat.description),
      chat.replyMode ?? "smart",
      chat.createdAt,
      chat.updatedAt,
      orNull(chat.lastMessageText),
      orNull(chat.lastMessageTimestamp),
      chat.messageCount ?? 0,
    ]);
  }

  async updateChat(id: string, patch: ChatPatch): Promise<void> {
    const set = assignments(patch, CHAT_PATCH_ORDER, (column, value) =>
      column === "summaryEditedByUser" ? (value ? 1 : 0) : (value as SqlParam),
    );
    if (!set.sql) return;
    await (await this.db()).runAsync(`UPDATE chats SET ${set.sql} WHERE id = ?`, [...set.params, id]);
  }

  // A drop may renumber thousands of siblings: each chunk of them is one
  // statement, as every statement is a trip over the page's bridge. Notes
  // that keep their parent are written apart from those that move, so a
  // renumbering leaves the parent index alone.
  async applyChatOrder(items: readonly ChatOrderItem[]): Promise<void> {
    if (items.length === 0) return;
    const moved = items.filter((item) => item.parentId !== undefined);
    const kept = items.filter((item) => item.parentId === undefined);
    await this.transaction(async (_repo, tx) => {
      const write = async (rows: readonly ChatOrderItem[], columns: string[], params: (item: ChatOrderItem) => SqlParam[]) => {
        for (let start = 0; start < rows.length; start += ORDER_ROWS_PER_STATEMENT) {
          const chunk = rows.slice(start, start + ORDER_ROWS_PER_STATEMENT);
          const values = chunk.map(() => `(${columns.map(() => "?").join(", ")})`).join(", ");
          const set = columns.filter((column) => column !== "id").map((column) => `${column} = v.${column}`).join(", ");
          await tx.runAsync(`WITH v(${columns.join(", ")}) AS (VALUES ${values}) UPDATE chats SET ${set} FROM v WHERE chats.id = v.id`, chunk.flatMap(params));
        }
      };
      await write(kept, ["id", "sortOrder"], (item) => [item.id, item.sortOrder]);
      await write(moved, ["id", "sortOrder", "parentId"], (item) => [item.id, item.sortOrder, item.parentId ?? null]);
    });
  }

  async deleteChat(id: string): Promise<void> {
    const now = Date.now();
    await (await this.db()).runAsync("UPDATE chats SET deletedAt = ?, updatedAt = ? WHERE id = ?", [now, now, id]);
  }

  // Blocks

  /** A page of the note's live blocks counted from the newest (`limit`, `offset`), oldest first. */
  async getMessages(chatId: string, limit = 50, offset = 0): Promise<BlockRecord[]> {
    const rows = await (await this.db()).getAllAsync(
      `SELECT * FROM (SELECT * FROM block_index WHERE chatId = ? AND deletedAt IS NULL
          ORDER BY timestamp DESC, id DESC LIMIT ? OFFSET ?)
        ORDER BY timestamp ASC, id ASC`,
      [chatId, limit, offset],
    );
    return rows.map(toBlock);
  }

  /** Writes the block (live, even over a deleted one) and brings its note's last message and counters up to date. */
  async addMessage(block: NewBlock): Promise<void> {
    await this.transaction(async (_repo, tx) => {
      await tx.runAsync(REVIVE_BLOCK, upsertBlockParams(block));
      await tx.runAsync(
        `UPDATE chats SET lastMessageText = ?, lastMessageTimestamp = ?, updatedAt = ?,
            messageCount = (SELECT COUNT(*) ${LIVE_BLOCKS_OF_NOTE}),
            messageCountSinceSummary = COALESCE(messageCountSinceSummary, 0) + 1
          WHERE id = ?`,
        [block.text, block.timestamp, block.timestamp, block.chatId],
      );
    });
  }

  /** Writes blocks of one note; the note takes its last message from the last block. */
  async addMessagesBatch(blocks: readonly NewBlock[]): Promise<void> {
    if (blocks.length === 0) return;
    const last = blocks[blocks.length - 1];
    await this.transaction(async (_repo, tx) => {
      for (const block of blocks) await tx.runAsync(UPSERT_BLOCK, upsertBlockParams(block));
      await tx.runAsync(
        `UPDATE chats SET lastMessageText = ?, lastMessageTimestamp = ?, updatedAt = ?,
            messageCount = (SELECT COUNT(*) ${LIVE_BLOCKS_OF_NOTE}),
            messageCountSinceSummary = COALESCE(messageCountSinceSummary, 0) + ?
          WHERE id = ?`,
        [last.text, last.timestamp, last.timestamp, blocks.length, last.chatId],
      );
    });
  }

  /** Soft-deletes the block and recounts its note (whose `updatedAt` stays). Nothing for an unknown id. */
  async deleteMessage(id: string): Promise<void> {
    await this.transaction(async (_repo, tx) => {
      const block = await tx.getFirstAsync<{ chatId: string }>("SELECT chatId FROM block_index WHERE id = ?", [id]);
      if (!block) return;
      await tx.runAsync("UPDATE block_index SET deletedAt = COALESCE(deletedAt, ?), status = 'deleted' WHERE id = ?", [Date.now(), id]);
      await tx.runAsync(
        `UPDATE chats SET messageCount = (SELECT COUNT(*) ${LIVE_BLOCKS_OF_NOTE}),
            lastMessageText = (SELECT b.text ${NEWEST_LIVE_BLOCK}),
            lastMessageTimestamp = (SELECT b.timestamp ${NEWEST_LIVE_BLOCK})
          WHERE id = ?`,
        [block.chatId],
      );
    });
  }

  /** Live blocks of the note; without one, live blocks whose note and workspace are live. */
  async getMessageCount(chatId?: string): Promise<number> {
    const db = await this.db();
    const row =
      chatId === undefined
        ? await db.getFirstAsync<{ n: number }>(
            `SELECT COUNT(*) AS n FROM block_index b JOIN chats c ON c.id = b.chatId JOIN workspaces w ON w.id = c.workspaceId
              WHERE b.deletedAt IS NULL AND c.deletedAt IS NULL AND w.deletedAt IS NULL`,
          )
        : await db.getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM block_index WHERE chatId = ? AND deletedAt IS NULL", [chatId]);
    return Number(row?.n ?? 0);
  }

  /** The block, deleted or not, or null. */
  async getMessageById(id: string): Promise<BlockRecord | null> {
    const row = await (await this.db()).getFirstAsync("SELECT * FROM block_index WHERE id = ?", [id]);
    return row ? toBlock(row) : null;
  }

  async updateMessageText(id: string, text: string, editedAt: number): Promise<void> {
    await (await this.db()).runAsync("UPDATE block_index SET text = ?, editedAt = ?, updatedAt = ? WHERE id = ?", [
      text,
      editedAt,
      Date.now(),
      id,
    ]);
  }

  async updateMessageSegments(id: string, segments: readonly StoredSegment[] | null | undefined): Promise<void> {
    await (await this.db()).runAsync("UPDATE block_index SET segments = ?, updatedAt = ? WHERE id = ?", [
      segmentsToText(segments),
      Date.now(),
      id,
    ]);
  }

  async updateMessageStatus(id: string, status: string): Promise<void> {
    await (await this.db()).runAsync("UPDATE block_index SET status = ? WHERE id = ?", [status, id]);
  }

  async getMessagesByStatus(chatId: string, status: string): Promise<BlockRecord[]> {
    const rows = await (await this.db()).getAllAsync(
      "SELECT * FROM block_index WHERE chatId = ? AND status = ? AND deletedAt IS NULL ORDER BY timestamp ASC, id ASC",
      [chatId, status],
    );
    return rows.map(toBlock);
  }

  // Voice clips

  /** Writes the clip's listed fields; over an existing id the other columns keep their values. */
  async addAudioRecord(record: NewAudioRecord): Promise<void> {
    await (await this.db()).runAsync(UPSERT_AUDIO, [
      record.id,
      record.uri,
      record.duration,
      orNull(record.transcript),
      orNull(record.transcriptStatus),
      record.createdAt,
      orNull(record.blobSha256),
      orNull(record.contentType),
      orNull(record.sizeBytes),
      orNull(record.workspaceId),
    ]);
  }

  async getAudioRecord(id: string): Promise<AudioRecord | null> {
    return (await this.db()).getFirstAsync<AudioRecord>("SELECT * FROM audio_records WHERE id = ?", [id]);
  }

  async updateAudioRecord(id: string, patch: AudioRecordPatch): Promise<void> {
    const set = assignments(patch, AUDIO_PATCH_ORDER);
    if (!set.sql) return;
    await (await this.db()).runAsync(`UPDATE audio_records SET ${set.sql} WHERE id = ?`, [...set.params, id]);
  }

  /** Clips with a local file that have not been uploaded, oldest first. */
  async listPendingAudioUploads(limit: number): Promise<AudioRecord[]> {
    return (await this.db()).getAllAsync<AudioRecord>(
      `SELECT * FROM audio_records WHERE uri <> '' AND (blobSha256 IS NULL OR blobSha256 = '')
        ORDER BY createdAt ASC LIMIT ?`,
      [limit],
    );
  }

  /** Ids of live blocks with image segments, newest first, at most five times `limit`. */
  async listPendingImageMessages(limit: number): Promise<string[]> {
    const rows = await (await this.db()).getAllAsync<{ id: string }>(
      `SELECT id FROM block_index WHERE deletedAt IS NULL AND instr(segments, '"type":"image"') > 0
        ORDER BY timestamp DESC LIMIT ?`,
      [limit * 5],
    );
    return rows.map((row) => row.id);
  }

  /** Live blocks with segments, as stored (unparsed), so a reader can tell an unreadable block. */
  async listLiveSegmentTexts(): Promise<{ id: string; segments: string }[]> {
    return (await this.db()).getAllAsync<{ id: string; segments: string }>(
      "SELECT id, segments FROM block_index WHERE deletedAt IS NULL AND segments IS NOT NULL AND segments <> ''",
    );
  }

  /** Clips whose upload stored a hash. */
  async listUploadedAudioRecords(): Promise<AudioRecord[]> {
    return (await this.db()).getAllAsync<AudioRecord>("SELECT * FROM audio_records WHERE blobSha256 IS NOT NULL AND blobSha256 <> ''");
  }

  async deleteAudioRecord(id: string): Promise<void> {
    await (await this.db()).runAsync("DELETE FROM audio_records WHERE id = ?", [id]);
  }
}
