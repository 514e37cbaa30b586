// The store's operations for the rest of the front-end. Writes of synced
// entities (workspaces, notes, voice clips) record their change for sync in
// the same transaction as the write, so a page that ends in between cannot
// leave a change that is never sent; note writes also tell the open views.

import { reportLocalMutationFailure } from "./localMutationFailure";
import { recordChange, recordUpserts, type ChangeFields, type ChangeOperation } from "./outbox";
import { emitChatEvent } from "./chatEvents";
import type { DatabaseHandle } from "./databaseHandle";
import type { EntityKind } from "./entityKinds";
import { LocalRepository } from "./localRepository";
import { reloadWorkspaceList } from "./workspaceList";
import type {
  AudioRecordPatch,
  ChatOrderItem,
  ChatPatch,
  NewAudioRecord,
  NewBlock,
  NewChat,
  NewWorkspace,
  StoredSegment,
  WorkspacePatch,
  WorkspaceRecord,
} from "./records";

let shared: Promise<LocalRepository> | null = null;

/** The page's shared repository, created and initialised on first use. Rejects while the database cannot be opened. */
export function getRepository(): Promise<LocalRepository> {
  if (!shared) {
    const repository = new LocalRepository();
    const ready = repository.init().then(() => repository);
    ready.catch(() => {
      if (shared === ready) shared = null;
    });
    shared = ready;
  }
  return shared;
}

/**
 * Records a change inside the write's transaction. Its own failure is
 * undone alone (savepoint), logged and reported to sync: the write stays.
 */
async function recordLocalChange(tx: DatabaseHandle, kind: EntityKind, id: string, operation: ChangeOperation, fields: ChangeFields) {
  try {
    await tx.withTransactionAsync((savepoint) => recordChange(kind, id, operation, fields, savepoint));
  } catch (error) {
    console.error("[sync] 本地变更登记失败:", kind, id, error);
    reportLocalMutationFailure(error);
  }
}

/** `recordLocalChange` for many creates or updates of one kind at once (a reorder). */
async function recordLocalUpserts(tx: DatabaseHandle, kind: EntityKind, ids: readonly string[]) {
  try {
    await tx.withTransactionAsync((savepoint) => recordUpserts(kind, ids, savepoint));
  } catch (error) {
    console.error("[sync] 本地变更登记失败:", kind, ids.length, error);
    reportLocalMutationFailure(error);
  }
}

/** The row's server revision before a delete; 0 (logged) when it cannot be read. */
async function serverRevForDelete(repository: LocalRepository, kind: EntityKind, id: string): Promise<number> {
  try {
    return await repository.getServerRev(kind, id);
  } catch (error) {
    console.warn("[sync] 读取 serverRev 失败，删除将以 baseRev=0 入队:", kind, id, error);
    return 0;
  }
}

interface RecordedChange {
  kind: EntityKind;
  id: string;
  operation: ChangeOperation;
  fields: ChangeFields;
}

async function recordedWrite(
  changes: (repository: LocalRepository) => Promise<RecordedChange[]>,
  write: (repository: LocalRepository) => Promise<void>,
  within?: LocalRepository,
): Promise<void> {
  const repository = within ?? (await getRepository());
  await repository.transaction(async (inTransaction, tx) => {
    const recorded = await changes(inTransaction);
    await write(inTransaction);
    if (recorded.length > 1 && recorded.every((change) => change.operation !== "delete" && change.kind === recorded[0].kind)) {
      await recordLocalUpserts(tx, recorded[0].kind, recorded.map((change) => change.id));
    } else {
      for (const change of recorded) await recordLocalChange(tx, change.kind, change.id, change.operation, change.fields);
    }
  });
}

function change(kind: EntityKind, id: string, operation: ChangeOperation, fields: object): () => Promise<RecordedChange[]> {
  return async () => [{ kind, id, operation, fields: { ...fields } }];
}

function deletion(kind: EntityKind, id: string): (repository: LocalRepository) => Promise<RecordedChange[]> {
  return async (repository) => [{ kind, id, operation: "delete", fields: { baseRev: await serverRevForDelete(repository, kind, id) } }];
}

/**
 * Reads the live workspaces into the page's workspace list
 * (`workspaceList.ts`) and answers them. Every workspace write calls it: the
 * store's own below, the sync engine's after its pulls and bootstraps.
 * Rejects with the storage error.
 */
export function reloadWorkspaces(): Promise<readonly WorkspaceRecord[]> {
  return reloadWorkspaceList(getWorkspaces);
}

// The write has committed; a list that cannot be read again now is brought
// up to date by the next reload.
async function afterWorkspaceWrite(): Promise<void> {
  try {
    await reloadWorkspaces();
  } catch (error) {
    console.error("[workspaces] 重新读取空间列表失败:", error);
  }
}

// Recording wrappers

export async function addWorkspace(workspace: NewWorkspace): Promise<void> {
  await recordedWrite(change("workspace", workspace.id, "create", workspace), (r) => r.addWorkspace(workspace));
  await afterWorkspaceWrite();
}

export async function updateWorkspace(id: string, patch: WorkspacePatch): Promise<void> {
  await recordedWrite(change("workspace", id, "update", patch), (r) => r.updateWorkspace(id, patch));
  await afterWorkspaceWrite();
}

export async function deleteWorkspace(id: string): Promise<void> {
  await recordedWrite(deletion("workspace", id), (r) => r.deleteWorkspace(id));
  await afterWorkspaceWrite();
}

export async function addChat(chat: NewChat): Promise<void> {
  await recordedWrite(change("chat", chat.id, "create", chat), (r) => r.addChat(chat));
}

export async function updateChat(id: string, patch: ChatPatch): Promise<void> {
  await recordedWrite(change("chat", id, "update", patch), (r) => r.updateChat(id, patch));
  emitChatEvent({ type: "update", chatId: id });
}

/** Applies a new order (and parents) to notes in one transaction; one update event for the first note. */
export async function applyChatOrder(items: readonly ChatOrderItem[]): Promise<void> {
  if (items.length === 0) return;
  const changes = async () =>
    items.map((item): RecordedChange => ({
      kind: "chat",
      id: item.id,
      operation: "update",
      fields: item.parentId !== undefined ? { sortOrder: item.sortOrder, parentId: item.parentId } : { sortOrder: item.sortOrder },
    }));
  await recordedWrite(changes, (r) => r.applyChatOrder(items));
  emitChatEvent({ type: "update", chatId: items[0].id });
}

export async function deleteChat(id: string): Promise<void> {
  await recordedWrite(deletion("chat", id), (r) => r.deleteChat(id));
  emitChatEvent({ type: "delete", chatId: id });
}

/** Adds a voice clip; with `skipSync` nothing is recorded (its upload records it later). */
export async function addAudioRecord(record: NewAudioRecord, options: { skipSync?: boolean } = {}): Promise<void> {
  const changes = options.skipSync ? async () => [] : change("audio_record", record.id, "create", record);
  await recordedWrite(changes, (r) => r.addAudioRecord(record));
}

export function updateAudioRecord(id: string, patch: AudioRecordPatch): Promise<void> {
  return recordedWrite(change("audio_record", id, "update", patch), (r) => r.updateAudioRecord(id, patch));
}

export function deleteAudioRecord(id: string): Promise<void> {
  return recordedWrite(deletion("audio_record", id), (r) => r.deleteAudioRecord(id));
}

/** The writes `storeTransaction` offers its body, recorded as their wrappers record them. */
export interface StoreTransaction {
  addWorkspace(workspace: NewWorkspace): Promise<void>;
  addChat(chat: NewChat): Promise<void>;
  addMessage(block: NewBlock): Promise<void>;
}

/**
 * Runs `body` in one transaction: its writes, and their change records,
 * are stored together or not at all. Rejects with the first failure, and
 * then nothing of the body stays. Chat events are not emitted; the
 * workspace list is brought up to date after the commit.
 */
export async function storeTransaction<T>(body: (store: StoreTransaction) => Promise<T>): Promise<T> {
  const repository = await getRepository();
  let wroteWorkspace = false;
  const result = await repository.transaction((inTransaction) =>
    body({
      addWorkspace: (workspace) => {
        wroteWorkspace = true;
        return recordedWrite(change("workspace", workspace.id, "create", workspace), (r) => r.addWorkspace(workspace), inTransaction);
      },
      addChat: (chat) => recordedWrite(change("chat", chat.id, "create", chat), (r) => r.addChat(chat), inTransaction),
      addMessage: (block) => inTransaction.addMessage(block),
    }),
  );
  if (wroteWorkspace) await afterWorkspaceWrite();
  return result;
}

// Pass-through reads and block writes (blocks travel in the note documents, not as entities)

export const getWorkspaces = async () => (await getRepository()).getWorkspaces();
export const getChats = async (workspaceId: string) => (await getRepository()).getChats(workspaceId);
export const getChat = async (id: string) => (await getRepository()).getChat(id);
export const getRecentChat = async (workspaceId?: string) => (await getRepository()).getRecentChat(workspaceId);
export const getMessages = async (chatId: string, limit?: number, offset?: number) =>
  (await getRepository()).getMessages(chatId, limit, offset);
export const getMessageById = async (id: string) => (await getRepository()).getMessageById(id);
export const addMessage = async (block: NewBlock) => (await getRepository()).addMessage(block);
export const deleteMessage = async (id: string) => (await getRepository()).deleteMessage(id);
export const getMessageCount = async (chatId?: string) => (await getRepository()).getMessageCount(chatId);
export const updateMessageText = async (id: string, text: string, editedAt: number) =>
  (await getRepository()).updateMessageText(id, text, editedAt);
export const updateMessageSegments = async (id: string, segments: readonly StoredSegment[] | null | undefined) =>
  (await getRepository()).updateMessageSegments(id, segments);
export const getAudioRecord = async (id: string) => (await getRepository()).getAudioRecord(id);
export const listPendingAudioUploads = async (limit: number) => (await getRepository()).listPendingAudioUploads(limit);
export const listPendingImageMessages = async (limit: number) => (await getRepository()).listPendingImageMessages(limit);
export const listLiveSegmentTexts = async () => (await getRepository()).listLiveSegmentTexts();
export const listUploadedAudioRecords = async () => (await getRepository()).listUploadedAudioRecords();
