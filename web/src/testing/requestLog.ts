// The test sync server's request log, for tests that check what a device sent.

import type { SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";

export interface LoggedRequest {
  seq: number;
  /** "api", or "objects" for the object store's port. */
  host: "api" | "objects";
  method: string;
  path: string;
  query: string;
  status: number;
  code: string | null;
  protocol: string | null;
  authorized: boolean;
  origin: string | null;
  deviceId: string | null;
}

/** The requests the server logged after `since` (a log sequence), oldest first. */
export async function requestsSince(server: SyncServerProcess, since: number): Promise<LoggedRequest[]> {
  return (await server.control("GET", `/requests?since=${since}`)).requests as LoggedRequest[];
}

/** The sequence of the newest request the server logged. */
export async function lastRequestSeq(server: SyncServerProcess): Promise<number> {
  return (await requestsSince(server, 0)).at(-1)?.seq ?? 0;
}
