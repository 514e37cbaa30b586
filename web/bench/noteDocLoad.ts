// Load and append speed of a large note, over a real SQLite database behind
// the same page bridge encoding as the desktop program's:
//   node bench/run.js bench/noteDocLoad.ts
// Prints the time to load a note of 10,000 messages from its snapshot and
// journal and derive its chat-view messages, next to Yjs's own decode of
// the same snapshot (the floor; target at most twice the floor), and the
// time to append one message (target under 5 ms).

import * as Y from "yjs";
import { openTestStore } from "../src/store/testing/openTestStore";
import { messagesForChatView } from "../src/documents/content/chatViewMessages";
import type { MessageRecord } from "../src/documents/content/messageRecord";
import { rowsToDoc } from "../src/documents/content/rowsToDoc";
import { appendMessageToDoc } from "../src/documents/crdt/messageOps";
import { readStoredDoc, saveLiveDocSnapshot } from "../src/documents/crdt/noteDocTables";
import { closeNoteDoc, journalSettled, openNoteDoc } from "../src/documents/crdt/openNoteDocs";
import { flushAllSnapshotSaves } from "../src/documents/crdt/snapshotSaves";

const MESSAGES = 10_000;
const JOURNAL_ROWS = 300;
const ROUNDS = 7;

const SAMPLES = [
  "A short note about today.",
  "# Plan\n- write the report\n- call **Mia** about `deploy`\n\nThen lunch.",
  "See https://example.com/docs and the *second* link [here](https://example.org).",
  "```ts\nconst answer = 42;\n```",
  "> quoted advice\n\nand a reply line\nover two lines",
];

function messageRows(chatId: string): MessageRecord[] {
  const start = 1_700_000_000_000;
  return Array.from({ length: MESSAGES }, (_, i) => ({
    id: `m-${i}`,
    chatId,
    role: i % 4 === 3 ? "assistant" : "user",
    text: `${SAMPLES[i % SAMPLES.length]} (${i})`,
    segments: i % 50 === 0 ? [{ type: "text", text: "photo" }, { type: "image", sha256: "f".repeat(64), width: 800, height: 600 }] : undefined,
    timestamp: start + i * 60_000,
  }));
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value: number) => `${value.toFixed(2)} ms`;

export default async function run(): Promise<void> {
  const chatId = "bench-note";
  const { transport } = await openTestStore();
  const built = rowsToDoc(messageRows(chatId));
  await saveLiveDocSnapshot(chatId, built);
  built.destroy();

  // Appends: each lands in the document and its journal row is stored.
  await openNoteDoc(chatId);
  const appends: number[] = [];
  for (let i = 0; i < JOURNAL_ROWS; i += 1) {
    const started = performance.now();
    await appendMessageToDoc(chatId, {
      id: `new-${i}`,
      chatId,
      role: "user",
      text: SAMPLES[i % SAMPLES.length],
      timestamp: 1_800_000_000_000 + i,
    });
    appends.push(performance.now() - started);
  }
  await journalSettled(chatId);
  await flushAllSnapshotSaves();
  await closeNoteDoc(chatId);

  const snapshot = (await readStoredDoc(chatId))!.snapshot;
  const floors: number[] = [];
  const loads: number[] = [];
  let listed = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    let started = performance.now();
    Y.applyUpdate(new Y.Doc(), snapshot);
    floors.push(performance.now() - started);

    started = performance.now();
    const doc = await openNoteDoc(chatId);
    listed = messagesForChatView(doc, chatId).length;
    loads.push(performance.now() - started);
    await closeNoteDoc(chatId);
  }

  const floor = median(floors);
  const load = median(loads);
  console.log(`note: ${MESSAGES} messages + ${JOURNAL_ROWS} journal rows, snapshot ${(snapshot.length / 1024 / 1024).toFixed(1)} MiB, ${listed} listed`);
  console.log(`load + chat-view messages: ${ms(load)} (median of ${ROUNDS})`);
  console.log(`Yjs decode of the snapshot (floor): ${ms(floor)}`);
  console.log(`ratio: ${(load / floor).toFixed(2)}x (target <= 2x)`);
  console.log(`append one message: median ${ms(median(appends))}, p95 ${ms(percentile(appends, 0.95))} (target < 5 ms)`);
  transport.dispose();
}
