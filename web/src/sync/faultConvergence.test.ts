// Two devices of one account edit notes and their documents at random while
// the server fails in every way a sync must survive; once the faults stop and
// the runs settle, nothing is lost. The seed is printed; SYNC_FAULT_SEED
// replays one.

import { expect, it, vi } from "vitest";
import * as Y from "yjs";
import { seededRandom } from "../documents/testing/peerExchange";
import type { EngineDevice } from "./testing/engineDevice";
import { setupSyncTestServer } from "./testing/syncTestServer";

type WiringModule = typeof import("../appWiring");
type OpenNoteDocsModule = typeof import("../documents/crdt/openNoteDocs");
type ExchangeModule = typeof import("../documents/crdt/noteDocExchange");
type MessageOpsModule = typeof import("../documents/crdt/messageOps");
type DocToMessagesModule = typeof import("../documents/content/docToMessages");

interface Device {
  name: string;
  engine: EngineDevice;
  docs: OpenNoteDocsModule;
  exchange: ExchangeModule;
  messages: MessageOpsModule;
  read: DocToMessagesModule;
}

const ROUNDS = 8;
const USER = "faulty";
const WORKSPACE = "ws-faulty";
const NOTE_FIELDS = ["id", "title", "description", "sortOrder", "replyMode", "deletedAt"] as const;

const sync = setupSyncTestServer();

async function openDevice(name: string): Promise<Device> {
  const engine = await sync.device(USER);
  (await engine.load<WiringModule>("appWiring")).wireApp();
  const device = {
    name,
    engine,
    docs: await engine.load<OpenNoteDocsModule>("documents/crdt/openNoteDocs"),
    exchange: await engine.load<ExchangeModule>("documents/crdt/noteDocExchange"),
    messages: await engine.load<MessageOpsModule>("documents/crdt/messageOps"),
    read: await engine.load<DocToMessagesModule>("documents/content/docToMessages"),
  };
  return device;
}

const liveNotes = async (device: Device) =>
  (await device.engine.sql<{ id: string }>("SELECT id FROM chats WHERE deletedAt IS NULL ORDER BY id")).map((row) => row.id);

// One sync run that starts after any run in flight has ended, so it sends what is there now.
async function settledRun(device: Device): Promise<void> {
  await vi.waitFor(() => expect(device.engine.engine.running).toBe(false), { timeout: 10_000, interval: 20 });
  await device.engine.engine.sync();
}

type Fault = "none" | "5xx" | "429" | "small batches" | "restart mid-push" | "exit after commit" | "dropped answer" | "stream end" | "document 5xx";
const FAULTS: Fault[] = ["none", "5xx", "429", "small batches", "restart mid-push", "exit after commit", "dropped answer", "stream end", "document 5xx"];

it("random edits on two devices under server faults end with the same entities and documents everywhere", { timeout: 20_000 }, async () => {
  const seed = Number(process.env.SYNC_FAULT_SEED ?? Math.floor(Math.random() * 2 ** 31));
  console.log(`[fault convergence] seed ${seed} (SYNC_FAULT_SEED=${seed} replays it)`);
  const random = seededRandom(seed);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)];
  for (const level of ["warn", "error", "info"] as const) vi.spyOn(console, level).mockImplementation(() => {});

  const phone = await openDevice("phone");
  const laptop = await openDevice("laptop");
  await phone.engine.store.addWorkspace({ id: WORKSPACE, name: "空间", createdAt: 1000, updatedAt: 1000 });
  await settledRun(phone);
  await settledRun(laptop);
  for (const device of [phone, laptop]) device.engine.engine.startStream();

  let counter = 0;
  const edit = async (device: Device) => {
    const notes = await liveNotes(device);
    const roll = random();
    const stamp = `${device.name}-${++counter}`;
    if (notes.length === 0 || roll < 0.2) {
      await device.engine.store.addChat({ id: `note-${stamp}`, workspaceId: WORKSPACE, title: stamp, createdAt: 2000 + counter, updatedAt: 2000 + counter } as never);
    } else if (roll < 0.5) {
      const field = pick(["title", "description", "sortOrder", "replyMode"] as const);
      const value = field === "sortOrder" ? Math.floor(random() * 100) : field === "replyMode" ? pick(["smart", "always", "silent"]) : stamp;
      await device.engine.store.updateChat(pick(notes), { [field]: value } as never);
    } else if (roll < 0.55) {
      await device.engine.store.deleteChat(pick(notes));
    } else if (roll < 0.6) {
      await device.engine.store.updateWorkspace(WORKSPACE, { name: stamp } as never);
    } else {
      const chatId = pick(notes);
      await device.messages.appendMessageToDoc(chatId, { id: `m-${stamp}`, chatId, role: "user", text: stamp, timestamp: 3000 + counter });
    }
  };

  for (let round = 0; round < ROUNDS; round++) {
    const fault = pick(FAULTS);
    const push = { method: "POST", path: "/v3/sync/push" };
    let restartAfter = 0;
    if (fault === "5xx") await sync.server.control("POST", "/faults", { ...push, kind: "status", status: pick([500, 502, 503]), times: 1 + Math.floor(random() * 3) });
    if (fault === "429") await sync.server.control("POST", "/faults", { ...push, kind: "status", status: 429, retryAfter: pick([1, 2]) });
    if (fault === "small batches") await sync.server.control("PUT", "/settings", { maxPushChanges: 2 });
    if (fault === "restart mid-push") {
      await sync.server.control("POST", "/faults", { ...push, kind: "delay", ms: 3000 });
      restartAfter = 100;
    }
    if (fault === "exit after commit") await sync.server.control("POST", "/faults", { ...push, kind: "exit-after-commit" });
    if (fault === "dropped answer") await sync.server.control("POST", "/faults", { ...push, kind: pick(["drop", "drop-mid-body"]) });
    if (fault === "stream end") await sync.server.control("POST", "/faults", { method: "GET", path: "/v3/sync/stream", kind: "stream-end", times: 2 });
    if (fault === "document 5xx") await sync.server.control("POST", "/faults", { method: "POST", path: "/v3/crdt/*/updates", kind: "status", status: 503, times: 2 });

    for (let step = 0; step < 3; step++) await edit(pick([phone, laptop]));
    const runner = pick([phone, laptop]);
    const run = settledRun(runner);
    if (restartAfter) {
      await new Promise((resolve) => setTimeout(resolve, restartAfter));
      await sync.server.restart();
    }
    await run;
    if (fault === "exit after commit") await sync.server.restart();
    await edit(pick([phone, laptop]));
    await settledRun(pick([phone, laptop]));
    if (fault === "small batches") await sync.server.control("PUT", "/settings", { maxPushChanges: 500 });
    await sync.server.control("DELETE", "/faults");
  }

  // Faults over: runs and document flushes until both devices have sent everything.
  for (let pass = 0; pass < 3; pass++) {
    for (const device of [phone, laptop, phone]) {
      await settledRun(device);
      await device.exchange.flushAllNoteUpdates();
    }
  }

  const state = (await sync.server.control("GET", "/state")) as { entities: { entityType: string; entityId: string; data: Record<string, unknown> }[] };
  const onServer = (kind: string) =>
    state.entities
      .filter((entity) => entity.entityType === kind)
      .map((entity) => entity.data)
      .sort((a, b) => String(a.id).localeCompare(String(b.id)));
  const serverNotes = onServer("chat").map((note) => Object.fromEntries(NOTE_FIELDS.map((field) => [field, note[field] ?? null])));
  for (const device of [phone, laptop]) {
    expect(await device.engine.sql("SELECT * FROM sync_outbox_v2"), `${device.name} outbox (seed ${seed})`).toEqual([]);
    // A note deleted before it was ever sent exists on its own device alone, as deleted.
    const notes = await device.engine.sql<Record<string, unknown>>(`SELECT ${NOTE_FIELDS.join(", ")} FROM chats ORDER BY id`);
    const known = notes.filter((note) => note.deletedAt === null || serverNotes.some((other) => other.id === note.id));
    expect(known, `${device.name} notes (seed ${seed})`).toEqual(serverNotes);
    expect(await device.engine.sql("SELECT id, name FROM workspaces"), `${device.name} workspace (seed ${seed})`).toEqual(
      onServer("workspace").map((workspace) => ({ id: workspace.id, name: workspace.name })),
    );
  }

  // Every live note's document: each device pulls what it lacks, and all three hold the same history.
  for (const chatId of await liveNotes(phone)) {
    const answer = await sync.server.api("GET", `/v3/crdt/${chatId}/updates?after=0&limit=1000&schemaVersion=6`, { token: phone.engine.accessToken()! });
    const serverDoc = new Y.Doc();
    for (const update of answer.json.updates as { data: string }[]) Y.applyUpdate(serverDoc, Buffer.from(update.data, "base64"));
    for (const device of [phone, laptop]) {
      const doc = await device.docs.openNoteDoc(chatId);
      await device.exchange.pullNoteUpdates(chatId, doc, false);
      expect(Y.encodeStateVector(doc), `${device.name} document ${chatId} (seed ${seed})`).toEqual(Y.encodeStateVector(serverDoc));
      expect(device.read.docToMessages(doc, chatId).map((message) => message.text)).toEqual(
        phone.read.docToMessages(serverDoc, chatId).map((message) => message.text),
      );
    }
  }
});
