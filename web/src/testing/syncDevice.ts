// A simulated device of a sync test: a test page (its own module graph,
// bridge, SQLite file, keyring, web storage and device id) with its store
// migrated and its API client pointed at the test sync server. Nothing on
// it runs by itself: the test loads the modules it drives and calls them,
// so a device syncs only when the test says so. Node only.

import type { AuthResult, SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
// `useSyncServer` is no React hook: it points every page of the file at the server.
import { openDevice, useSyncServer as pointPagesAt, type TestDevice } from "../sync/testing/signedInDevice";

type DatabaseModule = typeof import("../store/database");
type MigrateModule = typeof import("../store/migrate");
type DeviceIdModule = typeof import("../native/deviceId");

export interface SyncDevice extends TestDevice {
  readonly server: SyncServerProcess;
  /** The device id the page made and stored on first use. */
  readonly deviceId: string;
  /** Loads a module of `web/src` into this device (see `TestPage.load`). */
  load<T>(path: string): Promise<T>;
  /** Stores the account's tokens as a sign-in does. */
  signIn(account: AuthResult): Promise<void>;
  /** Removes the stored tokens. */
  signOut(): Promise<void>;
  /** Ends the page and removes its database file. */
  close(): Promise<void>;
}

/** Opens a device on a fresh database; with `account`, signed in as it. */
export async function openSyncDevice(server: SyncServerProcess, { account }: { account?: AuthResult } = {}): Promise<SyncDevice> {
  pointPagesAt(server);
  const device = await openDevice();
  const { page, tokens } = device;
  const { registerMigrator } = await page.load<DatabaseModule>("store/database");
  registerMigrator((await page.load<MigrateModule>("store/migrate")).migrate);
  const deviceId = (await page.load<DeviceIdModule>("native/deviceId")).getDeviceId();
  const syncDevice: SyncDevice = {
    ...device,
    server,
    deviceId,
    load: (path) => page.load(path),
    async signIn(signedIn) {
      await tokens.setRefreshToken(signedIn.refreshToken);
      await tokens.setAccessToken(signedIn.accessToken);
    },
    signOut: () => tokens.clearTokens(),
    close: () => page.close(),
  };
  if (account) await syncDevice.signIn(account);
  return syncDevice;
}
