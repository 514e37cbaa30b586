import { createHash, randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chatRecord, upsert, workspaceRecord, type Change } from "./entityRecords";
import { startSyncServer, type AuthResult, type SyncServerProcess } from "./startSyncServer.js";

let server: SyncServerProcess;
let alice: AuthResult;
let workspaceId: string;

beforeAll(async () => {
  server = await startSyncServer();
  alice = await server.createUser("alice");
  workspaceId = randomUUID();
  await push([upsert("workspace", workspaceRecord(workspaceId))]);
});

afterAll(async () => {
  await server.stop();
});

function push(changes: Change[], account = alice) {
  return server.api("POST", "/v3/sync/push", { token: account.accessToken, body: { deviceId: "d", changes } });
}

function call(method: string, path: string, body?: unknown, account = alice) {
  return server.api(method, path, { token: account.accessToken, deviceId: "d", body });
}

function sha256(bytes: Uint8Array) {
  return createHash("sha256").update(bytes).digest("hex");
}

async function uploadBlob(kind: string, bytes: Uint8Array, contentType: string) {
  const sha = sha256(bytes);
  const init = await call("POST", `/v3/blobs/${kind}/init-upload`, { sha256: sha, sizeBytes: bytes.length, contentType });
  expect(init.json).toEqual({ exists: false, uploadUrl: `/v3/blobs/${kind}/${sha}/upload`, method: "PUT", headers: {} });
  const put = await server.api("PUT", init.json.uploadUrl, { token: alice.accessToken, body: bytes, headers: { "Content-Type": contentType } });
  expect(put.status).toBe(200);
  return sha;
}

describe("blobs", () => {
  it("uploads in two steps, checks the hash and hands out a signed download address", async () => {
    const bytes = new TextEncoder().encode("voice clip bytes");
    const sha = await uploadBlob("audio", bytes, "audio/webm");
    const again = await call("POST", "/v3/blobs/audio/init-upload", { sha256: sha, sizeBytes: bytes.length, contentType: "audio/webm" });
    expect(again.json).toMatchObject({ exists: true, sha256: sha });

    const { json } = await call("GET", `/v3/blobs/audio/${sha}/download-url`);
    expect(json.downloadUrl.startsWith(`${server.baseUrl}/blobs/audio/${sha}?`)).toBe(true);
    const download = await fetch(json.downloadUrl);
    expect(download.headers.get("content-type")).toBe("audio/webm");
    expect(new Uint8Array(await download.arrayBuffer())).toEqual(bytes);
    const forged = await fetch(json.downloadUrl.replace(/signature=[0-9a-f]/, "signature=x"));
    expect(forged.status).toBe(403);
    await server.control("POST", "/clock", { advanceMs: 11 * 60 * 1000 });
    const late = await fetch(json.downloadUrl);
    expect([late.status, (await late.json()).error.code]).toEqual([403, "DOWNLOAD_URL_EXPIRED"]);
    await server.control("POST", "/clock", { advanceMs: -11 * 60 * 1000 });
  });

  it("refuses wrong hashes, unknown kinds and missing blobs, storing nothing", async () => {
    const bytes = new TextEncoder().encode("image bytes");
    const sha = sha256(bytes);
    await call("POST", "/v3/blobs/image/init-upload", { sha256: sha, sizeBytes: bytes.length, contentType: "image/png" });
    const other = sha256(new TextEncoder().encode("other"));
    const cases: { method: string; path: string; body?: unknown; status: number; code: string }[] = [
      { method: "PUT", path: `/v3/blobs/image/${sha}/upload`, body: new TextEncoder().encode("tampered"), status: 400, code: "BLOB_HASH_MISMATCH" },
      { method: "PUT", path: `/v3/blobs/image/${other}/upload`, body: new TextEncoder().encode("other"), status: 409, code: "UPLOAD_NOT_INITIATED" },
      { method: "POST", path: "/v3/blobs/video/init-upload", body: { sha256: sha, sizeBytes: 1 }, status: 400, code: "SCHEMA_VIOLATION" },
      { method: "POST", path: "/v3/blobs/image/init-upload", body: { sha256: "ABC", sizeBytes: 1 }, status: 400, code: "SCHEMA_VIOLATION" },
      { method: "POST", path: "/v3/blobs/image/init-upload", body: { sha256: sha, sizeBytes: 1e12 }, status: 413, code: "BLOB_TOO_LARGE" },
      { method: "GET", path: `/v3/blobs/image/${sha}/download-url`, status: 404, code: "BLOB_NOT_FOUND" },
    ];
    for (const { method, path, body, status, code } of cases) {
      const answer = await call(method, path, body);
      expect([answer.status, answer.json?.error?.code], code).toEqual([status, code]);
    }
    expect((await server.control("GET", "/state")).counts.blobs).toBe(1);
  });

  it("accepts a voice clip once its blob is uploaded", async () => {
    const bytes = new TextEncoder().encode("a second clip");
    const sha = sha256(bytes);
    const clip = {
      id: randomUUID(), workspaceId, blobSha256: sha, contentType: "audio/webm", sizeBytes: bytes.length,
      durationMs: 1500, transcriptStatus: "none", createdAt: 1, updatedAt: 1, deletedAt: null,
    };
    const refused = await push([upsert("audio", clip)]);
    expect([refused.json.error.code, refused.json.error.details.shas]).toEqual(["BLOB_NOT_UPLOADED", [sha]]);
    await uploadBlob("audio", bytes, "audio/webm");
    expect((await push([upsert("audio", clip)])).json.results[0].rev).toBe(1);
  });
});

describe("media set-ups", () => {
  const settle = () => server.control("PUT", "/settings", { absoluteUploads: 0, discardUploads: 0 });
  const requestLog = async (since: number) =>
    ((await server.control("GET", `/requests?since=${since}`)).requests as { seq: number; host: string; method: string; path: string; authorized: boolean; status: number }[]);
  const lastSeq = async () => (await requestLog(0)).at(-1)?.seq ?? 0;

  it("forgets a stored blob on request", async () => {
    const sha = await uploadBlob("image", new TextEncoder().encode("soon lost"), "image/png");
    expect(await server.control("DELETE", `/blobs/image/${sha}`)).toEqual({ forgotten: 1 });
    const lost = await call("GET", `/v3/blobs/image/${sha}/download-url`);
    expect([lost.status, lost.json.error.code]).toEqual([404, "BLOB_NOT_FOUND"]);
    expect(await server.control("DELETE", `/blobs/image/${sha}`)).toEqual({ forgotten: 0 });
  });

  it("hands out absolute upload addresses on a port of their own, which need no token", async () => {
    await server.control("PUT", "/settings", { absoluteUploads: 1 });
    try {
      const bytes = new TextEncoder().encode("to the object store");
      const sha = sha256(bytes);
      const init = await call("POST", "/v3/blobs/image/init-upload", { sha256: sha, sizeBytes: bytes.length, contentType: "image/png" });
      const uploadUrl: string = init.json.uploadUrl;
      expect(uploadUrl.startsWith(`${server.objectStoreUrl}/objects/image/${sha}?`)).toBe(true);
      expect(server.objectStoreUrl).not.toBe(server.baseUrl);

      const since = await lastSeq();
      const forged = await fetch(uploadUrl.replace(/signature=[0-9a-f]/, "signature=x"), { method: "PUT", body: bytes });
      expect(forged.status).toBe(403);
      const onApiPort = await fetch(uploadUrl.replace(server.objectStoreUrl, server.baseUrl), { method: "PUT", body: bytes });
      expect(onApiPort.status).toBe(404);
      const put = await fetch(uploadUrl, { method: "PUT", body: bytes, headers: { "Content-Type": "image/png" } });
      expect(put.status).toBe(200);
      expect((await requestLog(since)).map((entry) => [entry.host, entry.method, entry.status, entry.authorized])).toEqual([
        ["objects", "PUT", 403, false],
        ["api", "PUT", 404, false],
        ["objects", "PUT", 200, false],
      ]);
      const again = await call("POST", "/v3/blobs/image/init-upload", { sha256: sha, sizeBytes: bytes.length, contentType: "image/png" });
      expect(again.json.exists).toBe(true);
    } finally {
      await settle();
    }
  });

  it("can take uploads without ever storing them", async () => {
    await server.control("PUT", "/settings", { discardUploads: 1 });
    try {
      const bytes = new TextEncoder().encode("never kept");
      const sha = sha256(bytes);
      await call("POST", "/v3/blobs/audio/init-upload", { sha256: sha, sizeBytes: bytes.length, contentType: "audio/webm" });
      const put = await server.api("PUT", `/v3/blobs/audio/${sha}/upload`, { token: alice.accessToken, body: bytes });
      expect(put.status).toBe(200);
      const again = await call("POST", "/v3/blobs/audio/init-upload", { sha256: sha, sizeBytes: bytes.length, contentType: "audio/webm" });
      expect(again.json.exists).toBe(false);
    } finally {
      await settle();
    }
  });
});

describe("the block index", () => {
  it("feeds operations, searches the user's readable notes and refers to known images", async () => {
    const chatId = randomUUID();
    await push([upsert("chat", chatRecord(chatId, workspaceId))]);
    const ops = [
      { blockId: "b1", text: "买牛奶和面包", updatedAt: 100 },
      { blockId: "b2", text: "明天买 100% 的橙汁", updatedAt: 200 },
      { blockId: "b3", text: "不相关", updatedAt: 300 },
    ];
    expect((await call("POST", `/v3/search/${chatId}/ops`, { ops })).json).toEqual({ applied: 3 });
    const search = async (q: string, account = alice) =>
      (await call("GET", `/v3/search?q=${encodeURIComponent(q)}&limit=20`, undefined, account)).json.hits.map((hit: { blockId: string }) => hit.blockId);
    expect(await search("买")).toEqual(["b2", "b1"]);
    expect(await search("100%")).toEqual(["b2"]);
    expect(await search("%")).toEqual(["b2"]);
    expect(await search("  ")).toEqual([]);
    const [hit] = (await call("GET", "/v3/search?q=%E7%89%9B%E5%A5%B6&limit=5")).json.hits;
    expect(hit).toEqual({ blockId: "b1", chatId, snippet: "买牛奶和面包", updatedAt: 100 });

    await call("POST", `/v3/search/${chatId}/ops`, { ops: [{ blockId: "b1", deleted: true, updatedAt: 400 }] });
    expect(await search("买")).toEqual(["b2"]);
    const stranger = await server.createUser("stranger");
    expect(await search("买", stranger)).toEqual([]);
    const refused = await call("POST", `/v3/search/${chatId}/ops`, { ops }, stranger);
    expect(refused.json.error.code).toBe("FORBIDDEN");
    await server.control("PUT", "/settings", { maxSearchOps: 2 });
    expect((await call("POST", `/v3/search/${chatId}/ops`, { ops })).json.error.code).toBe("BATCH_TOO_LARGE");
    await server.control("PUT", "/settings", { maxSearchOps: 500 });
    expect((await call("POST", `/v3/search/${chatId}/ops`, { ops: [{ blockId: "b9" }] })).json.error.code).toBe("SCHEMA_VIOLATION");

    const image = new TextEncoder().encode("png");
    const known = await uploadBlob("image", image, "image/png");
    const missing = "f".repeat(64);
    const unknown = await call("PUT", `/v3/chats/${chatId}/blob-refs`, { shas: [known, missing] });
    expect([unknown.status, unknown.json.error.code, unknown.json.error.details]).toEqual([409, "BLOB_UNKNOWN", { shas: [missing] }]);
    expect((await call("PUT", `/v3/chats/${chatId}/blob-refs`, { shas: [known, known] })).json).toEqual({ chatId, shas: [known] });
    expect((await call("PUT", `/v3/chats/${chatId}/blob-refs`, { shas: [] })).json.shas).toEqual([]);
  });
});
