// A simulated device of a sync test: a test page (its own module graph,
// bridge, SQLite file, web storage and device id) with its store migrated,
// pointed at the test sync server. Nothing on it runs by itself: the test
// loads the modules it drives and calls them, so a device syncs only when
// the test says so. Node only.

import type { AuthResult, SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
import { openTestPage, type TestPage, type TestPageOptions } from "./testPage";

type DatabaseModule = typeof import("../store/database");
type MigrateModule = typeof import("../store/migrate");
type DeviceIdModule = typeof import("../native/deviceId");

// Where the API client keeps the tokens in web storage.
const ACCESS_TOKEN_KEY = "tarnwick.access_token";
const REFRESH_TOKEN_KEY = "tarnwick.refresh_token";

export interface SyncDevice {
  readonly page: TestPage;
  readonly server: SyncServerProcess;
  /** The device id the page made and stored on first use. */
  readonly deviceId: string;
  /** Loads a module of `web/src` into this device (see `TestPage.load`). */
  load<T>(path: string): Promise<T>;
  /**
   * Stores the account's tokens where the page's API client reads them;
   * call it before the client first reads them, or sign in through the
   * product instead.
   */
  signIn(account: AuthResult): void;
  /** Removes the stored tokens. */
  signOut(): void;
  /** The access token stored on the device now, or null. */
  accessToken(): string | null;
  /** Ends the page and removes its database file. */
  close(): Promise<void>;
}

/** Opens a device on a fresh database; with `account`, signed in as it. */
export async function openSyncDevice(
  server: SyncServerProcess,
  options: TestPageOptions & { account?: AuthResult } = {},
): Promise<SyncDevice> {
  const { account, ...pageOptions } = options;
  const page = await openTestPage(pageOptions);
  const { registerMigrator } = await page.load<DatabaseModule>("store/database");
  registerMigrator((await page.load<MigrateModule>("store/migrate")).migrate);
  const deviceId = (await page.load<DeviceIdModule>("native/deviceId")).getDeviceId();
  const device: SyncDevice = {
    page,
    server,
    deviceId,
    load: (path) => page.load(path),
    signIn(signedIn) {
      page.storage.local.setItem(ACCESS_TOKEN_KEY, signedIn.accessToken);
      page.storage.local.setItem(REFRESH_TOKEN_KEY, signedIn.refreshToken);
    },
    signOut() {
      page.storage.local.removeItem(ACCESS_TOKEN_KEY);
      page.storage.local.removeItem(REFRESH_TOKEN_KEY);
    },
    accessToken: () => page.storage.local.getItem(ACCESS_TOKEN_KEY),
    close: () => page.close(),
  };
  if (account) device.signIn(account);
  return device;
}
