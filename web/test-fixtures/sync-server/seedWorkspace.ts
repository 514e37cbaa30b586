// Seeds the test sync server with a workspace of many notes for tests and
// benchmarks: each note's document is built by the front-end's own
// document code from message records, as the device that wrote them stores
// it, and its messages are indexed for search. Sent in chunks, each one transaction on the server. Large seeds
// build their documents on worker threads, one core each.

import { randomUUID } from "node:crypto";
import { availableParallelism } from "node:os";
import { Worker } from "node:worker_threads";
import type { MessageRecord } from "../../src/documents/content/messageRecord";
import type { SyncServerProcess } from "./startSyncServer.js";
import { writtenNoteDocument } from "./writtenNoteDoc";

export interface SeedOptions {
  /** The owner, by id or user name. */
  user: string;
  workspaceId?: string;
  workspaceName?: string;
  notes: number;
  messagesPerNote: number;
  /** Text of message `index` of note `note`; a varied sentence by default. */
  messageText?: (note: number, index: number) => string;
  /** Worker threads building the documents; by default some for large seeds, else none. */
  workers?: number;
}

export interface SeededNote {
  id: string;
  messageIds: string[];
}

const CHUNK_NOTES = 50;
// Below this many messages the workers' start costs more than they save.
const WORKER_THRESHOLD_MESSAGES = 20_000;
const WORKER_LIMIT = 6;
const SAMPLES = ["今天的想法", "会议记录：讨论了 **发布计划**", "- 买牛奶\n- 取快递", "读书笔记 `yjs` 的同步", "## 小结\n一切顺利"];

function defaultText(note: number, index: number): string {
  return `${SAMPLES[(note + index) % SAMPLES.length]} #${note}-${index}`;
}

type DocumentBuilder = { build(rows: MessageRecord[]): Promise<string>; close(): Promise<void> };

function buildInProcess(): DocumentBuilder {
  return {
    async build(rows) {
      return writtenNoteDocument(rows);
    },
    async close() {},
  };
}

// Documents built round-robin on worker threads (noteDocumentWorker.js).
async function buildOnWorkers(count: number): Promise<DocumentBuilder> {
  const pending = new Map<number, (document: string) => void>();
  const workers = await Promise.all(
    Array.from({ length: count }, async () => {
      const worker = new Worker(new URL("./noteDocumentWorker.js", import.meta.url));
      await new Promise<void>((resolve, reject) => {
        worker.once("error", reject);
        worker.once("message", () => resolve());
      });
      worker.on("message", ({ id, document }: { id: number; document: string }) => {
        pending.get(id)?.(document);
        pending.delete(id);
      });
      return worker;
    }),
  );
  let next = 0;
  return {
    build(rows) {
      const id = next++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        workers[id % workers.length].postMessage({ id, rows });
      });
    },
    async close() {
      await Promise.all(workers.map((worker) => worker.terminate()));
    },
  };
}

/** Seeds and answers the workspace id and the notes with their message ids. */
export async function seedWorkspace(server: SyncServerProcess, options: SeedOptions): Promise<{ workspaceId: string; notes: SeededNote[] }> {
  const workspaceId = options.workspaceId ?? randomUUID();
  const textOf = options.messageText ?? defaultText;
  const seeded: SeededNote[] = [];
  const base = 1_700_000_000_000;
  const workerCount =
    options.workers ?? (options.notes * options.messagesPerNote >= WORKER_THRESHOLD_MESSAGES ? Math.min(WORKER_LIMIT, availableParallelism() - 1) : 0);
  const builder = workerCount > 0 ? await buildOnWorkers(workerCount) : buildInProcess();
  try {
    // Every document is asked for at once, so the workers stay busy while
    // the finished chunks go to the server one after another.
    const chunks = [];
    for (let start = 0; start < options.notes; start += CHUNK_NOTES) {
      const chunk = [];
      for (let note = start; note < Math.min(options.notes, start + CHUNK_NOTES); note += 1) {
        const id = randomUUID();
        const rows: MessageRecord[] = [];
        for (let index = 0; index < options.messagesPerNote; index += 1) {
          const timestamp = base + note * 1_000_000 + index * 1000;
          rows.push({ id: randomUUID(), chatId: id, role: index % 2 === 0 ? "user" : "assistant", text: textOf(note, index), segments: [], timestamp });
        }
        chunk.push({ note, id, rows, document: builder.build(rows) });
        seeded.push({ id, messageIds: rows.map((row) => row.id) });
      }
      chunks.push(chunk);
    }
    for (const chunk of chunks) {
      const notes = await Promise.all(
        chunk.map(async ({ note, id, rows, document }) => ({
          id,
          title: `笔记 ${note + 1}`,
          createdAt: base + note * 1_000_000,
          updatedAt: rows.at(-1)?.timestamp ?? base,
          document: await document,
          blocks: rows.map((row) => ({ blockId: row.id, text: row.text, updatedAt: row.timestamp })),
        })),
      );
      await server.control("POST", "/seed", {
        user: options.user,
        workspace: { id: workspaceId, name: options.workspaceName ?? "种子空间" },
        notes,
      });
    }
  } finally {
    await builder.close();
  }
  return { workspaceId, notes: seeded };
}
