import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startSyncServer, type SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
import { openSyncDevice, type SyncDevice } from "./syncDevice";

type ShellFetchModule = typeof import("../lib/shellFetch");
type LocalStoreModule = typeof import("../store/localStore");

let server: SyncServerProcess;
const devices: SyncDevice[] = [];

beforeAll(async () => {
  server = await startSyncServer();
});

afterEach(async () => {
  await Promise.all(devices.splice(0).map((device) => device.close()));
});

afterAll(async () => {
  await server.stop();
});

// A call of the server from inside the device, through its own bridge.
async function fromDevice(device: SyncDevice, method: string, path: string, body?: unknown) {
  const { shellFetch } = await device.load<ShellFetchModule>("lib/shellFetch");
  const response = await shellFetch(server.baseUrl + path, {
    method,
    headers: { Authorization: `Bearer ${device.accessToken()}`, "X-Device-Id": device.deviceId, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, json: await response.json() };
}

describe("sync devices", () => {
  it("are isolated devices, each signed in with its own tokens and reaching the server through its own page", async () => {
    const [alice, bob] = [await server.createUser("alice"), await server.createUser("bob")];
    const first = await openSyncDevice(server, { account: alice });
    const second = await openSyncDevice(server, { account: bob });
    devices.push(first, second);
    expect(first.deviceId).not.toBe(second.deviceId);
    expect(first.accessToken()).toBe(alice.accessToken);
    expect(second.accessToken()).toBe(bob.accessToken);

    expect((await fromDevice(first, "GET", "/v3/auth/me")).json.username).toBe("alice");
    expect((await fromDevice(second, "GET", "/v3/auth/me")).json.username).toBe("bob");
    for (const device of [first, second]) {
      await fromDevice(device, "POST", "/v3/auth/device/register", { deviceId: device.deviceId, platform: "web", label: "test" });
    }
    const { devices: registered } = await server.control("GET", "/state");
    expect(registered.map((row: { deviceId: string; userId: string }) => [row.deviceId, row.userId]).sort()).toEqual(
      [
        [first.deviceId, alice.user.id],
        [second.deviceId, bob.user.id],
      ].sort(),
    );

    const store = await first.load<LocalStoreModule>("store/localStore");
    await store.addWorkspace({ id: "w1", name: "甲", createdAt: 1, updatedAt: 1 });
    expect(await (await second.load<LocalStoreModule>("store/localStore")).getWorkspaces()).toEqual([]);

    first.signOut();
    expect(first.accessToken()).toBeNull();
    expect((await fromDevice(first, "GET", "/v3/auth/me")).status).toBe(401);
  });
});
