import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { docToMessages } from "../../src/documents/content/docToMessages";
import { contentVersion, docSchemaVersion } from "../../src/documents/schema/docVersion";
import { seedWorkspace } from "./seedWorkspace";
import { startSyncServer, type SyncServerProcess } from "./startSyncServer.js";

let server: SyncServerProcess;

beforeAll(async () => {
  server = await startSyncServer();
  await server.createUser("alice");
});

afterAll(async () => {
  await server.stop();
});

describe("seeding", () => {
  it.each([
    { builder: "in process", workers: 0, tag: "a" },
    { builder: "on worker threads", workers: 2, tag: "b" },
  ])("writes notes with their documents (built $builder) and search index, seen by pull, bootstrap, documents and search", async ({ workers, tag }) => {
    const owner = await server.createUser(`owner_${tag}`);
    const { workspaceId, notes } = await seedWorkspace(server, {
      user: `owner_${tag}`,
      notes: 60,
      messagesPerNote: 4,
      messageText: (note, index) => `${tag} note ${note} message ${index}`,
      workers,
    });
    const get = (path: string) => server.api("GET", path, { token: owner.accessToken });

    const bootstrap = await get(`/v3/workspaces/${workspaceId}/bootstrap`);
    expect(bootstrap.json.chats).toHaveLength(60);
    expect(bootstrap.json.chats[0]).toMatchObject({ workspaceId, messageCount: 4, rev: 1 });
    const pull = await get("/v3/sync/pull?cursor=0&limit=1000");
    expect(pull.json.events.map((event: { entityType: string }) => event.entityType)).toEqual(["workspace", ...notes.map(() => "chat")]);

    const [first] = notes;
    const snapshot = await get(`/v3/crdt/${first.id}/snapshot?schemaVersion=6`);
    const ydoc = new Y.Doc();
    Y.applyUpdate(ydoc, Buffer.from(snapshot.json.snapshot, "base64"));
    const messages = docToMessages(ydoc, first.id);
    expect(messages.map((message) => [message.id, message.text])).toEqual(first.messageIds.map((id, index) => [id, `${tag} note 0 message ${index}`]));
    // As the writing device stores it: a device opening it has no version to raise.
    expect(docSchemaVersion(ydoc)).toBe(contentVersion(ydoc));

    const hits = (await get(`/v3/search?q=${tag}%20note%2059%20message%203&limit=5`)).json.hits;
    expect(hits.map((hit: { blockId: string }) => hit.blockId)).toEqual([notes[59].messageIds[3]]);
  });

  it("refuses a seed for an unknown user or a note that exists", async () => {
    const unknown = await server.api("POST", "/control/seed", { body: { user: "nobody", workspace: { id: "w" }, notes: [] } });
    expect(unknown.json.error.code).toBe("USER_NOT_FOUND");
    const { workspaceId, notes } = await seedWorkspace(server, { user: "alice", notes: 1, messagesPerNote: 1 });
    const again = await server.api("POST", "/control/seed", {
      body: { user: "alice", workspace: { id: workspaceId }, notes: [{ id: notes[0].id, blocks: [] }] },
    });
    expect(again.json.error.code).toBe("CONFLICT");
  });
});
