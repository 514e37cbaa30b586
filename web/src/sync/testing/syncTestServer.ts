// The setup of a test file that talks to the test sync server: one server
// for the file, and the devices its tests open, closed after each test with
// their streams and delayed pushes stopped, the server's faults cleared and
// the spies restored. Call it once at the top of the file.

import { afterAll, afterEach, beforeAll, vi } from "vitest";
import { startSyncServer, type SyncServerProcess } from "../../../test-fixtures/sync-server/startSyncServer.js";
import type { SyncDevice } from "../../testing/syncDevice";
import { openEngineDevice, type EngineDevice } from "./engineDevice";

export interface SyncTestServer {
  /** The file's server, from its first test on. */
  readonly server: SyncServerProcess;
  /** A signed-in device of `user` (see `openEngineDevice`), closed after the test. */
  device(user: string): Promise<EngineDevice>;
  /** Closes `device` after the test; answers it. */
  track<T extends SyncDevice>(device: T): T;
}

export function setupSyncTestServer(): SyncTestServer {
  let server: SyncServerProcess | null = null;
  const devices: SyncDevice[] = [];
  const track = <T extends SyncDevice>(device: T): T => {
    devices.push(device);
    return device;
  };

  beforeAll(async () => {
    server = await startSyncServer();
  });
  afterAll(async () => {
    await server?.stop();
  });
  afterEach(async () => {
    for (const device of devices) {
      const engine = (device as Partial<EngineDevice>).engine;
      if (!engine) continue;
      engine.stopStream();
      if (engine.pushTimer !== null) clearTimeout(engine.pushTimer);
    }
    await server?.control("DELETE", "/faults");
    await Promise.all(devices.splice(0).map((device) => device.close()));
    vi.restoreAllMocks();
  });

  return {
    get server() {
      if (!server) throw new Error("the sync test server starts before the file's first test");
      return server;
    },
    device: async (user) => track(await openEngineDevice(server!, user)),
    track,
  };
}
