// The set-up every media test shares: one test sync server for the file,
// and for each test a fresh device signed in as one account, with a private
// file system of its own. `setUpMediaTests()` registers the hooks; the answer's
// fields are read inside tests, once the hooks have run. Node only.

import { Blob as NodeBlob } from "node:buffer";
import { URL as NodeUrl } from "node:url";
import { afterEach, beforeAll, beforeEach } from "vitest";
import type { AuthResult, SyncServerProcess } from "../../../test-fixtures/sync-server/startSyncServer.js";
import { setupSyncTestServer } from "../../sync/testing/syncTestServer";
import { openSyncDevice, type SyncDevice } from "../../testing/syncDevice";
import { openPrivateFileSystem, type PrivateFileSystem } from "./privateFileSystem";

type FileStoreModule = typeof import("../fileStore");
type LocalStoreModule = typeof import("../../store/localStore");
type DatabaseModule = typeof import("../../store/database");

export interface MediaTest {
  readonly server: SyncServerProcess;
  readonly account: AuthResult;
  readonly device: SyncDevice;
  readonly files: PrivateFileSystem;
  load<T>(path: string): Promise<T>;
  /** Stores `content` as `folder/name+extension` through the page's file store; answers the path. */
  writeMediaFile(folder: string, name: string, extension: string, content?: string | Uint8Array): Promise<string>;
  /**
   * Adds a message of the note "note" (in workspace "w") whose stored
   * segments are `segments`, or that text as it stands, so a test can store
   * what does not parse. Answers the block id.
   */
  addBlock(segments: unknown[] | string): Promise<string>;
  /** Plain SQL on the device's database. */
  sql<T = Record<string, unknown>>(query: string, params?: unknown[]): Promise<T[]>;
}

export const NOTE_ID = "note";
export const WORKSPACE_ID = "w";

/**
 * Makes jsdom's URL hand out object URLs, through Node's own ones: a view
 * test's blobs are Node blobs, which jsdom cannot read.
 */
export function installNodeObjectUrls(): void {
  const documentUrl = globalThis.URL as unknown as { createObjectURL?: unknown; revokeObjectURL?: unknown };
  documentUrl.createObjectURL = NodeUrl.createObjectURL;
  documentUrl.revokeObjectURL = NodeUrl.revokeObjectURL;
}

/** Registers the hooks of a media test file and answers its per-test state. */
export function setUpMediaTests(): MediaTest {
  const sync = setupSyncTestServer();
  let account: AuthResult;
  let device: SyncDevice;
  let files: PrivateFileSystem;
  let blockCount = 0;

  beforeAll(async () => {
    account = await sync.server.createUser("alice");
  });

  beforeEach(async () => {
    device = sync.track(await openSyncDevice(sync.server, { account }));
    files = await openPrivateFileSystem(device);
    const store = await device.load<LocalStoreModule>("store/localStore");
    await store.addWorkspace({ id: WORKSPACE_ID, name: "w", createdAt: 1, updatedAt: 1 });
    await store.addChat({ id: NOTE_ID, workspaceId: WORKSPACE_ID, title: "note", createdAt: 1, updatedAt: 1 });
  });

  afterEach(async () => {
    await files.close();
  });

  const sql = async <T>(query: string, params: unknown[] = []) =>
    (await (await device.load<DatabaseModule>("store/database")).getDatabase()).getAllAsync<T>(query, params as never);

  return {
    get server() {
      return sync.server;
    },
    get account() {
      return account;
    },
    get device() {
      return device;
    },
    get files() {
      return files;
    },
    load: (path) => device.load(path),
    async writeMediaFile(folder, name, extension, content = name) {
      const { writeFile } = await device.load<FileStoreModule>("media/fileStore");
      // Node's own Blob, which view tests' jsdom does not replace.
      return writeFile(folder, name, extension, new NodeBlob([content as string]) as Blob);
    },
    async addBlock(segments) {
      const id = `block-${++blockCount}`;
      const store = await device.load<LocalStoreModule>("store/localStore");
      await store.addMessage({ id, chatId: NOTE_ID, text: "", role: "user", timestamp: blockCount, editedAt: null, status: "sent" });
      await sql("UPDATE block_index SET segments = ? WHERE id = ?", [typeof segments === "string" ? segments : JSON.stringify(segments), id]);
      return id;
    },
    sql,
  };
}
