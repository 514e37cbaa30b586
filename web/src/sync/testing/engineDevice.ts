// A test device with its sync engine and store loaded, signed in against
// the test sync server, and plain SQL on its database for the checks.

import type { SyncServerProcess } from "../../../test-fixtures/sync-server/startSyncServer.js";
import { openSyncDevice, type SyncDevice } from "../../testing/syncDevice";
import type { OutboxRow } from "../syncEngine";

type EngineModule = typeof import("../syncEngine");
type StoreModule = typeof import("../../store/localStore");
type DatabaseModule = typeof import("../../store/database");
type TokenStoreModule = typeof import("../api/tokenStore");

export interface EngineDevice extends SyncDevice {
  engine: InstanceType<EngineModule["SyncEngine"]>;
  store: StoreModule;
  /** The page's token store, to reload after `signIn`/`signOut` changed the keyring. */
  tokens: TokenStoreModule;
  sql<T = Record<string, unknown>>(query: string, params?: unknown[]): Promise<T[]>;
  run(query: string, params?: unknown[]): Promise<void>;
}

export type OutboxRowView = Omit<OutboxRow, "createdAt">;

/**
 * Opens a device signed in as `user`: a new user of the server when it has
 * none of that name, else a fresh sign-in of the existing one.
 */
export async function openEngineDevice(server: SyncServerProcess, user: string): Promise<EngineDevice> {
  const { users } = (await server.control("GET", "/users")) as { users: { username: string }[] };
  const account = users.some((known) => known.username === user)
    ? await server.control("POST", `/users/${user}/tokens`)
    : await server.createUser(user);
  const opened = await openSyncDevice(server, { account });
  const engine = (await opened.load<EngineModule>("sync/syncEngine")).getSyncEngine();
  const store = await opened.load<StoreModule>("store/localStore");
  const db = await (await opened.load<DatabaseModule>("store/database")).getDatabase();
  return {
    ...opened,
    engine,
    store,
    tokens: await opened.load<TokenStoreModule>("sync/api/tokenStore"),
    sql: (query, params = []) => db.getAllAsync(query, params as never),
    run: (query, params = []) => db.runAsync(query, params as never),
  };
}

export const outboxOf = (device: EngineDevice) =>
  device.sql<OutboxRowView>("SELECT * FROM sync_outbox_v2 ORDER BY createdAt, entityId");

/** The server's current version of an entity, or null. */
export async function serverEntity(server: SyncServerProcess, kind: string, id: string) {
  const state = (await server.control("GET", "/state")) as { entities: { entityType: string; entityId: string; rev: number; data: Record<string, unknown> }[] };
  const row = state.entities.find((entity) => entity.entityType === kind && entity.entityId === id);
  return row ? { rev: row.rev, record: row.data } : null;
}
