// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { migrateAudioIds, registerClipIdRewrite, rewriteMovedClipIds } from "../../store/audioIdMigration";
import { openTestStore, type TestStore } from "../../store/testing/openTestStore";
import { xmlToBlock } from "../schema/blockXml";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { msg, node, noteDoc, p } from "../testing/docBuilders";
import { saveLiveDocSnapshot } from "./noteDocTables";
import { closeNoteDoc, openNoteDoc } from "./openNoteDocs";
import { rewriteClipIdsInNote } from "./rewriteClipIds";

// The one-time move of voice-clip ids reaches the notes' documents, which
// the chat view plays the clips from.

let store: TestStore;

beforeEach(async () => {
  store = await openTestStore();
  // As the start-up wiring fills it.
  registerClipIdRewrite(rewriteClipIdsInNote);
});
afterEach(() => {
  vi.restoreAllMocks();
  store.transport.dispose();
});

const audioIds = (doc: Y.Doc) =>
  doc
    .getXmlFragment(CONTENT_FRAGMENT)
    .toArray()
    .flatMap((message) => (xmlToBlock(message as Y.XmlElement).content ?? []).filter((block) => block.type === "audio"))
    .map((block) => block.attrs?.audioId);

const pendingRewrite = () => store.transport.inspect().prepare("SELECT value FROM sync_state WHERE key = 'migrated.audio_uuid_ids.documents'").get();

it("moves the ids in the notes' documents too, and keeps at it at each start until every document is stored", async () => {
  const { db } = store;
  await db.execAsync(`INSERT INTO audio_records (id, uri, duration, createdAt) VALUES ('rec-1', 'audio/rec-1.webm', 2, 1);
    INSERT INTO block_index (id, chatId, text, segments, role, timestamp)
      VALUES ('m1', 'c1', '', '[{"type":"audio","audioId":"rec-1","duration":2}]', 'user', 1);`);
  const doc = noteDoc([msg({ blockId: "m1", createdAt: "1" }, p("listen"), node("audio", { audioId: "rec-1", duration: "2" }))], 6);
  await saveLiveDocSnapshot("c1", doc);
  // The first start cannot store the note's document.
  await db.execAsync(`CREATE TRIGGER full_journal BEFORE INSERT ON crdt_updates BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;
    CREATE TRIGGER full_snapshot BEFORE UPDATE ON crdt_docs BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;`);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "info").mockImplementation(() => undefined);

  expect(await migrateAudioIds()).toMatchObject({ rekeyed: 1, messagesUpdated: 1 });
  const newId = (await db.getFirstAsync<{ id: string }>("SELECT id FROM audio_records"))!.id;
  expect(await rewriteMovedClipIds()).toBe(1);
  expect(pendingRewrite()).toBeTruthy();

  await db.execAsync("DROP TRIGGER full_journal; DROP TRIGGER full_snapshot;");
  expect(await rewriteMovedClipIds()).toBe(0);
  expect(pendingRewrite()).toBeUndefined();

  await closeNoteDoc("c1");
  expect(audioIds(await openNoteDoc("c1"))).toEqual([newId]);
  expect(store.transport.inspect().prepare("SELECT origin FROM crdt_updates WHERE chatId = 'c1'").all()).toContainEqual({ origin: "local" });
  await closeNoteDoc("c1");
});
