// A simulated device of a sync test: a test page (its own module graph,
// bridge, SQLite file, web storage, keyring and device id) with its store
// migrated, pointed at the test sync server. Nothing on it runs by itself: the test
// loads the modules it drives and calls them, so a device syncs only when
// the test says so. Node only.

import type { AuthResult, SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
import { openTestPage, type CommandHandler, type TestPage, type TestPageOptions } from "./testPage";

type DatabaseModule = typeof import("../store/database");
type MigrateModule = typeof import("../store/migrate");
type DeviceIdModule = typeof import("../native/deviceId");

// The names the API client files its tokens under in the keyring.
const ACCESS_TOKEN_KEY = "tarnwick.access_token";
const REFRESH_TOKEN_KEY = "tarnwick.refresh_token";

export interface SyncDevice {
  readonly page: TestPage;
  readonly server: SyncServerProcess;
  /** The device id the page made and stored on first use. */
  readonly deviceId: string;
  /** The device's desktop keyring; null for a device without one (tokens in memory only). */
  readonly keyring: Map<string, string> | null;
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
  /** The access token in the device's keyring now, or null. */
  accessToken(): string | null;
  /** Ends the page and removes its database file. */
  close(): Promise<void>;
}

// The keyring plug-in's commands over `keyring`.
function keyringCommands(keyring: Map<string, string>): Record<string, CommandHandler> {
  return {
    "plugin:keyring|get": ({ name }) => keyring.get(String(name)) ?? null,
    "plugin:keyring|set": ({ name, secret }) => void keyring.set(String(name), String(secret)),
    "plugin:keyring|delete": ({ name }) => void keyring.delete(String(name)),
  };
}

// Points every page of the test process at `server`, as the test build of
// the program points its page at the test server.
function pointPagesAt(server: SyncServerProcess): void {
  (globalThis as { __TARNWICK_API_BASE__?: string }).__TARNWICK_API_BASE__ = server.baseUrl;
}

/**
 * Opens a device on a fresh database; with `account`, signed in as it; with
 * `keyring: false`, without a desktop keyring.
 */
export async function openSyncDevice(
  server: SyncServerProcess,
  options: TestPageOptions & { account?: AuthResult; keyring?: boolean } = {},
): Promise<SyncDevice> {
  const { account, keyring: hasKeyring = true, ...pageOptions } = options;
  const keyring = hasKeyring ? new Map<string, string>() : null;
  pointPagesAt(server);
  const page = await openTestPage({ ...pageOptions, commands: { ...(keyring ? keyringCommands(keyring) : {}), ...pageOptions.commands } });
  const { registerMigrator } = await page.load<DatabaseModule>("store/database");
  registerMigrator((await page.load<MigrateModule>("store/migrate")).migrate);
  const deviceId = (await page.load<DeviceIdModule>("native/deviceId")).getDeviceId();
  const device: SyncDevice = {
    page,
    server,
    deviceId,
    keyring,
    load: (path) => page.load(path),
    signIn(signedIn) {
      keyring?.set(ACCESS_TOKEN_KEY, signedIn.accessToken);
      keyring?.set(REFRESH_TOKEN_KEY, signedIn.refreshToken);
    },
    signOut() {
      keyring?.delete(ACCESS_TOKEN_KEY);
      keyring?.delete(REFRESH_TOKEN_KEY);
    },
    accessToken: () => keyring?.get(ACCESS_TOKEN_KEY) ?? null,
    close: () => page.close(),
  };
  if (account) device.signIn(account);
  return device;
}
