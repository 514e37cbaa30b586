import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { chatRecord, remove, upsert, workspaceRecord, type Change } from "./entityRecords";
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

function push(changes: Change[]) {
  return server.api("POST", "/v3/sync/push", { token: alice.accessToken, body: { deviceId: "d", changes } });
}

async function newChat() {
  const chatId = randomUUID();
  await push([upsert("chat", chatRecord(chatId, workspaceId))]);
  return chatId;
}

// Updates of one document that types `count` words into its "meta" map.
function wordUpdates(count: number) {
  const ydoc = new Y.Doc();
  const updates: string[] = [];
  ydoc.on("update", (update: Uint8Array) => updates.push(Buffer.from(update).toString("base64")));
  for (let index = 0; index < count; index += 1) ydoc.getMap("meta").set(`word${index}`, index);
  return { ydoc, updates };
}

function sendUpdates(chatId: string, updates: { updateId: string; data: string }[], account = alice) {
  return server.api("POST", `/v3/crdt/${chatId}/updates`, { token: account.accessToken, deviceId: "d", body: { schemaVersion: 6, updates } });
}

describe("note documents", () => {
  it("takes updates once each, pages them by sequence and merges them into a snapshot", async () => {
    const chatId = await newChat();
    const empty = await server.api("GET", `/v3/crdt/${chatId}/snapshot?schemaVersion=6`, { token: alice.accessToken });
    expect(empty.json).toEqual({ exists: false, snapshot: null, seq: 0 });

    const { ydoc, updates } = wordUpdates(120);
    const sent = updates.map((data) => ({ updateId: randomUUID(), data }));
    const acks: { updateId: string; seq: number }[] = [];
    for (let start = 0; start < sent.length; start += 50) {
      const answer = await sendUpdates(chatId, sent.slice(start, start + 50));
      acks.push(...answer.json.acks);
    }
    expect(acks.map((ack) => ack.updateId)).toEqual(sent.map((update) => update.updateId));
    const again = await sendUpdates(chatId, sent.slice(0, 3));
    expect(again.json.acks).toEqual(acks.slice(0, 3));

    const pulled: string[] = [];
    let after = 0;
    for (let round = 0; round < 10; round += 1) {
      const page = await server.api("GET", `/v3/crdt/${chatId}/updates?after=${after}&limit=50&schemaVersion=6`, { token: alice.accessToken });
      pulled.push(...page.json.updates.map((update: { data: string }) => update.data));
      expect(page.json.maxSeq).toBeGreaterThanOrEqual(after);
      after = page.json.maxSeq;
      if (page.json.updates.length < 50) break;
    }
    expect(pulled).toEqual(updates);
    expect(after).toBe(acks.at(-1)?.seq);

    const snapshot = await server.api("GET", `/v3/crdt/${chatId}/snapshot?schemaVersion=6`, { token: alice.accessToken });
    expect(snapshot.json).toMatchObject({ exists: true, seq: after });
    const copy = new Y.Doc();
    Y.applyUpdate(copy, Buffer.from(snapshot.json.snapshot, "base64"));
    expect(copy.getMap("meta").toJSON()).toEqual(ydoc.getMap("meta").toJSON());

    const later: string[] = [];
    ydoc.on("update", (update: Uint8Array) => later.push(Buffer.from(update).toString("base64")));
    ydoc.getMap("meta").set("later", true);
    const [{ seq: laterSeq }] = (await sendUpdates(chatId, [{ updateId: randomUUID(), data: later[0] }])).json.acks;
    const fresh = await server.api("GET", `/v3/crdt/${chatId}/snapshot?schemaVersion=6`, { token: alice.accessToken });
    expect(fresh.json.seq).toBe(laterSeq);
    const freshCopy = new Y.Doc();
    Y.applyUpdate(freshCopy, Buffer.from(fresh.json.snapshot, "base64"));
    expect(freshCopy.getMap("meta").get("later")).toBe(true);
  });

  it("refuses bad updates, oversized batches, readers without rights and deleted notes", async () => {
    const chatId = await newChat();
    const { updates } = wordUpdates(51);
    const viewer = await server.createUser("viewer");
    const stranger = await server.createUser("stranger");
    await server.api("POST", `/v3/workspaces/${workspaceId}/convert-shared`, { token: alice.accessToken });
    const { json: invite } = await server.api("POST", `/v3/workspaces/${workspaceId}/invites`, { token: alice.accessToken, body: { role: "viewer" } });
    await server.api("POST", "/v3/workspaces/join", { token: viewer.accessToken, body: { token: invite.token } });
    const deleted = await newChat();
    await push([remove("chat", deleted, 1)]);

    const one = (data: string) => [{ updateId: randomUUID(), data }];
    const cases: { chatId: string; body?: unknown; updates?: { updateId: string; data: string }[]; account?: AuthResult; status: number; code: string }[] = [
      { chatId, updates: updates.map((data) => ({ updateId: randomUUID(), data })), status: 413, code: "BATCH_TOO_LARGE" },
      { chatId, updates: one("not base64!"), status: 400, code: "SCHEMA_VIOLATION" },
      { chatId, updates: one(Buffer.from([255, 255, 255, 255, 255]).toString("base64")), status: 400, code: "SCHEMA_VIOLATION" },
      { chatId, body: { updates: [] }, status: 400, code: "SCHEMA_VIOLATION" },
      { chatId, updates: one(updates[0]), account: viewer, status: 403, code: "READ_ONLY" },
      { chatId, updates: one(updates[0]), account: stranger, status: 403, code: "FORBIDDEN" },
      { chatId: deleted, updates: one(updates[0]), status: 410, code: "ENTITY_DELETED" },
    ];
    for (const { chatId: target, body, updates: sent, account = alice, status, code } of cases) {
      const answer = await server.api("POST", `/v3/crdt/${target}/updates`, {
        token: account.accessToken,
        body: body ?? { schemaVersion: 6, updates: sent },
      });
      expect([answer.status, answer.json.error.code], code).toEqual([status, code]);
    }
    const { counts } = await server.control("GET", "/state");
    expect(counts.crdtUpdates).toBe(121);
    const read = await server.api("GET", `/v3/crdt/${chatId}/updates?after=0`, { token: stranger.accessToken });
    expect(read.json.error.code).toBe("FORBIDDEN");
    expect((await server.api("GET", `/v3/crdt/${chatId}/updates?after=0`, { token: viewer.accessToken })).status).toBe(200);
  });

  it("keeps a document pushed before its note to the user who pushed it", async () => {
    const chatId = randomUUID();
    const { updates } = wordUpdates(1);
    expect((await sendUpdates(chatId, [{ updateId: randomUUID(), data: updates[0] }])).status).toBe(200);
    const other = await server.createUser("other");
    const refused = await server.api("GET", `/v3/crdt/${chatId}/snapshot?schemaVersion=6`, { token: other.accessToken });
    expect(refused.json.error.code).toBe("FORBIDDEN");
    const written = await server.control("POST", `/as/alice/crdt/${chatId}/updates`, {
      deviceId: "third",
      schemaVersion: 6,
      updates: [{ updateId: randomUUID(), data: wordUpdates(2).updates[1] }],
    });
    expect(written.acks).toHaveLength(1);
  });
});
