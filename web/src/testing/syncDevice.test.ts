import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startSyncServer, type SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
import { openSyncDevice, type SyncDevice } from "./syncDevice";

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

describe("sync devices", () => {
  it("are isolated devices, each signed in with its own tokens and reaching the server through its own page", async () => {
    const [alice, bob] = [await server.createUser("alice"), await server.createUser("bob")];
    const first = await openSyncDevice(server, { account: alice });
    const second = await openSyncDevice(server, { account: bob });
    devices.push(first, second);
    expect(first.deviceId).not.toBe(second.deviceId);

    expect((await first.auth.fetchMe()).username).toBe("alice");
    expect((await second.auth.fetchMe()).username).toBe("bob");
    for (const device of [first, second]) {
      await device.api.apiFetch("/v3/auth/device/register", {
        method: "POST",
        body: JSON.stringify({ deviceId: device.deviceId, platform: "web", label: "test" }),
      });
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

    await first.signOut();
    await expect(first.auth.fetchMe()).rejects.toMatchObject({ name: "NotSignedInError" });
    expect((await second.auth.fetchMe()).username).toBe("bob");
  });
});
