import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { openSyncDevice } from "../testing/syncDevice";
import { setUpMediaTests } from "./testing/mediaTest";

type BlobsModule = typeof import("./blobs");

const media = setUpMediaTests();
const blobs = () => media.load<BlobsModule>("media/blobs");

let counter = 0;
function freshBytes(): Blob {
  counter += 1;
  return new Blob([`clip ${counter} ${Math.random()}`]);
}

const hexOf = async (blob: Blob) => createHash("sha256").update(new Uint8Array(await blob.arrayBuffer())).digest("hex");

function blobRequests(since: number) {
  return requestsSince(media.server, since).then((list) => list.filter((entry) => entry.path.startsWith("/v3/blobs/")));
}

function initAnswer(body: unknown, times = 1) {
  return media.server.control("POST", "/faults", { kind: "raw", method: "POST", path: "/v3/blobs/*/init-upload", body: JSON.stringify(body), times });
}

describe("uploadBlob", () => {
  it("uploads once with the server's headers, and a second time sends no PUT", async () => {
    const blob = freshBytes();
    const since = await lastRequestSeq(media.server);
    const uploaded = await (await blobs()).uploadBlob("audio", blob, "audio/mp4");
    expect(uploaded).toEqual({ sha256: await hexOf(blob), contentType: "audio/mp4", sizeBytes: blob.size });

    const sent = await blobRequests(since);
    expect(sent.map((entry) => [entry.method, entry.status])).toEqual([["POST", 200], ["PUT", 200], ["POST", 200]]);
    const put = sent[1];
    expect([put.protocol, put.authorized, put.deviceId]).toEqual(["2", true, media.device.deviceId]);

    const downloadUrl = await (await blobs()).getAudioDownloadUrl(uploaded!.sha256);
    const copy = await (await blobs()).downloadBlob(downloadUrl);
    expect(await copy.text()).toBe(await blob.text());

    const again = await lastRequestSeq(media.server);
    expect(await (await blobs()).uploadBlob("audio", blob, "audio/mp4")).toEqual(uploaded);
    expect((await blobRequests(again)).map((entry) => entry.method)).toEqual(["POST"]);
  });

  it("lays the answer's headers over its own", async () => {
    const blob = freshBytes();
    const sha256 = await hexOf(blob);
    await media.server.api("POST", "/v3/blobs/image/init-upload", { token: media.account.accessToken, body: { sha256, sizeBytes: blob.size, contentType: "image/png" } });
    await initAnswer({ exists: false, uploadUrl: `/v3/blobs/image/${sha256}/upload`, method: "PUT", headers: { "X-Sync-Protocol": "7" } });
    const since = await lastRequestSeq(media.server);
    expect(await (await blobs()).uploadBlob("image", blob, "image/png")).not.toBeNull();
    const put = (await blobRequests(since)).find((entry) => entry.method === "PUT");
    expect(put?.protocol).toBe("7");
  });

  it("sends no bearer token to an absolute upload address", async () => {
    await media.server.control("PUT", "/settings", { absoluteUploads: 1 });
    try {
      const blob = freshBytes();
      const since = await lastRequestSeq(media.server);
      expect(await (await blobs()).uploadBlob("image", blob, "image/jpeg")).toMatchObject({ sha256: await hexOf(blob) });
      const puts = (await requestsSince(media.server, since)).filter((entry) => entry.method === "PUT");
      expect(puts.map((entry) => [entry.host, entry.status, entry.authorized, entry.deviceId, entry.protocol])).toEqual([["objects", 200, false, null, null]]);
    } finally {
      await media.server.control("PUT", "/settings", { absoluteUploads: 0 });
    }
  });

  it("tries twice and gives up when the server never confirms the object", async () => {
    await media.server.control("PUT", "/settings", { discardUploads: 1 });
    try {
      const since = await lastRequestSeq(media.server);
      expect(await (await blobs()).uploadBlob("image", freshBytes(), "image/jpeg")).toBeNull();
      expect((await blobRequests(since)).map((entry) => entry.method)).toEqual(["POST", "PUT", "POST", "POST", "PUT", "POST"]);
    } finally {
      await media.server.control("PUT", "/settings", { discardUploads: 0 });
    }
  });

  it.each([
    ["a failing PUT", { kind: "status", method: "PUT", path: "/v3/blobs/**", status: 500 }, ["POST", "PUT"]],
    ["a missing upload address", { kind: "raw", method: "POST", path: "/v3/blobs/*/init-upload", body: JSON.stringify({ exists: false }) }, ["POST"]],
    ["another upload method", { kind: "raw", method: "POST", path: "/v3/blobs/*/init-upload", body: JSON.stringify({ exists: false, uploadUrl: "/x", method: "POST" }) }, ["POST"]],
    ["a refused init-upload", { kind: "status", method: "POST", path: "/v3/blobs/*/init-upload", status: 500 }, ["POST"]],
  ])("answers null after %s, sending nothing more", async (_name, fault, methods) => {
    await media.server.control("POST", "/faults", fault);
    const since = await lastRequestSeq(media.server);
    expect(await (await blobs()).uploadBlob("audio", freshBytes(), "audio/mp4")).toBeNull();
    expect((await blobRequests(since)).map((entry) => entry.method)).toEqual(methods);
  });

  it("sends nothing when signed out", async () => {
    media.device.signOut();
    const signedOut = await openSyncDevice(media.server);
    try {
      const since = await lastRequestSeq(media.server);
      const own = await signedOut.load<BlobsModule>("media/blobs");
      expect(await own.uploadBlob("image", freshBytes(), "image/png")).toBeNull();
      expect(await requestsSince(media.server, since)).toEqual([]);
    } finally {
      await signedOut.close();
    }
  });
});

describe("getBlobDownloadUrl", () => {
  it("rejects with the server's error for a missing blob", async () => {
    await expect((await blobs()).getBlobDownloadUrl("image", "a".repeat(64))).rejects.toMatchObject({ status: 404, code: "BLOB_NOT_FOUND" });
  });

  it.each(["A".repeat(64), "a".repeat(63), "../../v3/auth/me#".padEnd(64, "a"), ""])("refuses the hash %j without a request", async (sha) => {
    const since = await lastRequestSeq(media.server);
    await expect((await blobs()).getBlobDownloadUrl("image", sha)).rejects.toBeInstanceOf(RangeError);
    expect(await requestsSince(media.server, since)).toEqual([]);
  });
});
