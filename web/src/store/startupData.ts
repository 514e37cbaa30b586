// The start-up data job: run once the database is open, at every page load
// and after every storage retry.

import { randomUuid } from "../lib/randomUuid";
import { migrateAudioIds, rewriteMovedClipIds } from "./audioIdMigration";
import { setBootStage } from "./bootState";
import { getDatabase } from "./database";
import { getRecentChat, reloadWorkspaces, storeTransaction } from "./localStore";
import type { ChatRecord, WorkspaceRecord } from "./records";
import { nextSeedWorkspaceName } from "./seedWorkspaceName";
import { scheduleTombstoneCollection } from "./tombstones";

export const WELCOME_TEXT = "你好！我是你的笔记助手。在这里，你可以随时记录想法、灵感或待办事项。开始记点什么吧！";
export const SEED_NOTE_TITLE = "新笔记";

export interface StartupData {
  /** Live workspaces, newest `updatedAt` first: the page's workspace list. */
  workspaces: readonly WorkspaceRecord[];
  /** The most recent live note of a live workspace, or null. */
  recentChat: ChatRecord | null;
}

// A first workspace named after the device, holding one note with the
// assistant's welcome block: all three in one transaction, since a start
// that ends in between would leave a workspace that is never seeded again.
async function seedFirstWorkspace(): Promise<void> {
  const now = Date.now();
  const workspaceId = randomUuid();
  const chatId = randomUuid();
  const name = await nextSeedWorkspaceName();
  await storeTransaction(async (store) => {
    await store.addWorkspace({ id: workspaceId, name, createdAt: now, updatedAt: now });
    await store.addChat({ id: chatId, workspaceId, title: SEED_NOTE_TITLE, createdAt: now, updatedAt: now, messageCount: 0 });
    await store.addMessage({ id: randomUuid(), chatId, text: WELCOME_TEXT, role: "assistant", timestamp: now });
  });
}

/**
 * Opens the database (migrated), makes sure a first workspace and note
 * exist, finds the note to reopen, runs the one-time voice-clip id move and
 * schedules the tombstone collection. Rejects when the database cannot be
 * opened or read, or the seed cannot be written; the voice-clip move and the
 * collection never fail it.
 */
export async function loadStartupData(): Promise<StartupData> {
  await getDatabase();
  setBootStage("data");
  let workspaces = await reloadWorkspaces();
  if (workspaces.length === 0) {
    await seedFirstWorkspace();
    workspaces = await reloadWorkspaces();
  }
  setBootStage("audio");
  const [recentChat] = await Promise.all([
    getRecentChat(),
    migrateAudioIds().then(
      (result) => {
        // The documents follow the move without holding up the start.
        rewriteMovedClipIds().catch((error: unknown) => console.error("[media] 文档中的录音 id 改写失败，下次启动再试:", error));
        return result;
      },
      (error: unknown) => {
        console.error("[storage] 录音 id 迁移失败，下次启动会重试:", error);
        return null;
      },
    ),
  ]);
  scheduleTombstoneCollection();
  return { workspaces, recentChat };
}
