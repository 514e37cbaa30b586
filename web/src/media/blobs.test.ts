import { createHash } from "node:crypto";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startSyncServer, type AuthResult, type SyncServerProcess } from "../../test-fixtures/sync-server/startSyncServer.js";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { openSyncDevice, type SyncDevice } from "../testing/syncDevice";
import { requestText, startTestHttpServer, type TestHttpServer } from "../testing/testHttpServer";

type BlobsModule = typeof import("./blobs");

let server: SyncServerProcess;
let alice: AuthResult;
let device: SyncDevice;
let blobs: BlobsModule;

beforeAll(async () => {
  server = await startSyncServer();
  alice = await server.createUser("alice");
});

beforeEach(async () => {
  device = await openSyncDevice(server, { account: alice });
  blobs = await device.load<BlobsModule>("media/blobs");
});

afterEach(async () => {
  await server.control("DELETE", "/faults");
  await device.close();
});

afterAll(async () => {
  await server.stop();
});

let counter = 0;
function freshBytes(): Blob {
  counter += 1;
  return new Blob([`clip ${counter} ${Math.random()}`]);
}

const hexOf = async (blob: Blob) => createHash("sha256").update(new Uint8Array(await blob.arrayBuffer())).digest("hex");

function blobRequests(since: number) {
  return requestsSince(server, since).then((list) => list.filter((entry) => entry.path.startsWith("/v3/blobs/")));
}

function initAnswer(body: unknown, times = 1) {
  return server.control("POST", "/faults", { kind: "raw", method: "POST", path: "/v3/blobs/*/init-upload", body: JSON.stringify(body), times });
}

describe("uploadBlob", () => {
  it("uploads once with the server's headers, and a second time sends no PUT", async () => {
    const blob = freshBytes();
    const since = await lastRequestSeq(server);
    const uploaded = await blobs.uploadBlob("audio", blob, "audio/mp4");
    expect(uploaded).toEqual({ sha256: await hexOf(blob), contentType: "audio/mp4", sizeBytes: blob.size });

    const sent = await blobRequests(since);
    expect(sent.map((entry) => [entry.method, entry.status])).toEqual([["POST", 200], ["PUT", 200], ["POST", 200]]);
    const put = sent[1];
    expect([put.protocol, put.authorized, put.deviceId]).toEqual(["2", true, device.deviceId]);

    const downloadUrl = await blobs.getAudioDownloadUrl(uploaded!.sha256);
    const copy = await blobs.downloadBlob(downloadUrl);
    expect(await copy.text()).toBe(await blob.text());

    const again = await lastRequestSeq(server);
    expect(await blobs.uploadBlob("audio", blob, "audio/mp4")).toEqual(uploaded);
    expect((await blobRequests(again)).map((entry) => entry.method)).toEqual(["POST"]);
  });

  it("lays the answer's headers over its own", async () => {
    const blob = freshBytes();
    const sha256 = await hexOf(blob);
    await server.api("POST", "/v3/blobs/image/init-upload", { token: alice.accessToken, body: { sha256, sizeBytes: blob.size, contentType: "image/png" } });
    await initAnswer({ exists: false, uploadUrl: `/v3/blobs/image/${sha256}/upload`, method: "PUT", headers: { "X-Sync-Protocol": "7" } });
    const since = await lastRequestSeq(server);
    expect(await blobs.uploadBlob("image", blob, "image/png")).not.toBeNull();
    const put = (await blobRequests(since)).find((entry) => entry.method === "PUT");
    expect(put?.protocol).toBe("7");
  });

  describe("against an object store of another host", () => {
    let store: TestHttpServer;
    const puts: { headers: Record<string, string | string[] | undefined>; body: string }[] = [];

    beforeAll(async () => {
      store = await startTestHttpServer(async (request, response) => {
        puts.push({ headers: request.headers, body: await requestText(request) });
        response.writeHead(200).end();
      });
    });

    afterAll(() => store.close());

    it("sends no bearer token and gives up when the server never confirms", async () => {
      puts.length = 0;
      const blob = freshBytes();
      await initAnswer({ exists: false, uploadUrl: store.url("/bucket/object"), method: "PUT", headers: { "x-amz-acl": "private" } }, 4);
      expect(await blobs.uploadBlob("image", blob, "image/jpeg")).toBeNull();
      expect(puts).toHaveLength(2);
      for (const put of puts) {
        expect(put.body).toBe(await blob.text());
        expect(put.headers).toMatchObject({ "content-type": "image/jpeg", "x-amz-acl": "private" });
        expect(put.headers.authorization).toBeUndefined();
        expect(put.headers["x-device-id"]).toBeUndefined();
      }
    });
  });

  it.each([
    ["a failing PUT", { kind: "status", method: "PUT", path: "/v3/blobs/**", status: 500 }, ["POST", "PUT"]],
    ["a missing upload address", { kind: "raw", method: "POST", path: "/v3/blobs/*/init-upload", body: JSON.stringify({ exists: false }) }, ["POST"]],
    ["another upload method", { kind: "raw", method: "POST", path: "/v3/blobs/*/init-upload", body: JSON.stringify({ exists: false, uploadUrl: "/x", method: "POST" }) }, ["POST"]],
    ["a refused init-upload", { kind: "status", method: "POST", path: "/v3/blobs/*/init-upload", status: 500 }, ["POST"]],
  ])("answers null after %s, sending nothing more", async (_name, fault, methods) => {
    await server.control("POST", "/faults", fault);
    const since = await lastRequestSeq(server);
    expect(await blobs.uploadBlob("audio", freshBytes(), "audio/mp4")).toBeNull();
    expect((await blobRequests(since)).map((entry) => entry.method)).toEqual(methods);
  });

  it("sends nothing when signed out", async () => {
    device.signOut();
    const signedOut = await openSyncDevice(server);
    try {
      const since = await lastRequestSeq(server);
      const own = await signedOut.load<BlobsModule>("media/blobs");
      expect(await own.uploadBlob("image", freshBytes(), "image/png")).toBeNull();
      expect(await requestsSince(server, since)).toEqual([]);
    } finally {
      await signedOut.close();
    }
  });
});

describe("getBlobDownloadUrl", () => {
  it("rejects with the server's error for a missing blob", async () => {
    await expect(blobs.getBlobDownloadUrl("image", "a".repeat(64))).rejects.toMatchObject({ status: 404 });
  });

  it.each(["A".repeat(64), "a".repeat(63), "../../v3/auth/me#".padEnd(64, "a"), ""])("refuses the hash %j without a request", async (sha) => {
    const since = await lastRequestSeq(server);
    await expect(blobs.getBlobDownloadUrl("image", sha)).rejects.toBeInstanceOf(RangeError);
    expect(await requestsSince(server, since)).toEqual([]);
  });
});
