// Filling the two block indexes of a search test: the device's `block_index`
// (with the live workspace and notes its rows belong to) and the test sync
// server's, through the search operations a projection sends.

import type { AuthResult, SyncServerProcess } from "../../../../test-fixtures/sync-server/startSyncServer.js";
import type { SyncDevice } from "../../../testing/syncDevice";

type DatabaseModule = typeof import("../../../store/database");

export interface LocalBlock {
  id: string;
  chatId: string;
  text: string;
  updatedAt: number;
  /** "w1" unless given. */
  workspaceId?: string;
}

export interface ServerBlock {
  blockId: string;
  text: string;
  updatedAt: number;
}

/** Writes the blocks into the device's index, with live notes (titled by their id) and workspaces for them. */
export async function indexOnDevice(device: SyncDevice, blocks: readonly LocalBlock[]): Promise<void> {
  const db = await (await device.load<DatabaseModule>("store/database")).getDatabase();
  for (const block of blocks) {
    const workspaceId = block.workspaceId ?? "w1";
    await db.runAsync("INSERT OR IGNORE INTO workspaces (id, name, createdAt, updatedAt) VALUES (?, ?, 1, 1)", [workspaceId, workspaceId]);
    await db.runAsync("INSERT OR IGNORE INTO chats (id, workspaceId, title, createdAt, updatedAt) VALUES (?, ?, ?, 1, 1)", [block.chatId, workspaceId, block.chatId]);
    await db.runAsync(
      "INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, updatedAt) VALUES (?, ?, ?, ?, 'user', ?, ?)",
      [block.id, block.chatId, workspaceId, block.text, block.updatedAt, block.updatedAt],
    );
  }
}

/** Feeds the blocks of one note into the server's index as `account`. */
export async function indexOnServer(server: SyncServerProcess, account: AuthResult, chatId: string, blocks: readonly ServerBlock[]): Promise<void> {
  const answer = await server.api("POST", `/v3/search/${encodeURIComponent(chatId)}/ops`, {
    token: account.accessToken,
    deviceId: "seed",
    body: { ops: blocks.map((block) => ({ ...block, deleted: false })) },
  });
  if (answer.status !== 200) throw new Error(`search ops for ${chatId}: ${answer.status} ${answer.text}`);
}
