// A test device (a test page) with a keyring of its own in memory, talking
// to the test sync server, and the modules of the API client loaded into it.

import type { SyncServerProcess } from "../../../test-fixtures/sync-server/startSyncServer.js";
import { openTestPage, type CommandHandler, type TestPage } from "../../testing/testPage";

export type ApiFetchModule = typeof import("../api/apiFetch");
export type TokenStoreModule = typeof import("../api/tokenStore");
export type AuthRequestsModule = typeof import("../api/authRequests");
export type HttpErrorsModule = typeof import("../api/httpErrors");

export interface TestDevice {
  page: TestPage;
  /** The device's keyring; absent when the device has none. */
  keyring: Map<string, string> | null;
  api: ApiFetchModule;
  tokens: TokenStoreModule;
  auth: AuthRequestsModule;
  errors: HttpErrorsModule;
}

/** Points every test page of this file at `server`. */
export function useSyncServer(server: SyncServerProcess): void {
  (globalThis as { __TARNWICK_API_BASE__?: string }).__TARNWICK_API_BASE__ = server.baseUrl;
}

/** Opens a device; `withKeyring: false` gives it none (tokens live in memory only). */
export async function openDevice({ withKeyring = true } = {}): Promise<TestDevice> {
  const keyring = withKeyring ? new Map<string, string>() : null;
  const commands: Record<string, CommandHandler> = keyring
    ? {
        "plugin:keyring|get": ({ name }: Record<string, unknown>) => keyring.get(String(name)) ?? null,
        "plugin:keyring|set": ({ name, secret }: Record<string, unknown>) => void keyring.set(String(name), String(secret)),
        "plugin:keyring|delete": ({ name }: Record<string, unknown>) => void keyring.delete(String(name)),
      }
    : {};
  const page = await openTestPage({ commands });
  return {
    page,
    keyring,
    api: await page.load<ApiFetchModule>("sync/api/apiFetch"),
    tokens: await page.load<TokenStoreModule>("sync/api/tokenStore"),
    auth: await page.load<AuthRequestsModule>("sync/api/authRequests"),
    errors: await page.load<HttpErrorsModule>("sync/api/httpErrors"),
  };
}

/** Signs the device in as a new user of the server, as a sign-in would store the tokens. */
export async function signIn(device: TestDevice, server: SyncServerProcess, username: string) {
  const result = await server.createUser(username);
  await device.tokens.setRefreshToken(result.refreshToken);
  await device.tokens.setAccessToken(result.accessToken);
  return result;
}

/** The server's request log after `since` (a log sequence), as [method, path] pairs by default. */
export async function requestsSince(server: SyncServerProcess, since: number) {
  const { requests } = await server.control("GET", `/requests?since=${since}`);
  return requests as { seq: number; method: string; path: string; query: string; status: number; protocol: string | null; authorized: boolean; origin: string | null; deviceId: string | null }[];
}

/** The sequence of the newest request the server logged. */
export async function lastRequestSeq(server: SyncServerProcess): Promise<number> {
  return (await requestsSince(server, 0)).at(-1)?.seq ?? 0;
}
