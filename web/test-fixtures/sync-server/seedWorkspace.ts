// Seeds the test sync server with a workspace of many notes for tests and
// benchmarks: each note's document is built by the front-end's own
// document code from message records, and its messages are indexed for
// search. Sent in chunks, each one transaction on the server.

import { randomUUID } from "node:crypto";
import * as Y from "yjs";
import type { MessageRecord } from "../../src/documents/content/messageRecord";
import { rowsToDoc } from "../../src/documents/content/rowsToDoc";
import type { SyncServerProcess } from "./startSyncServer.js";

export interface SeedOptions {
  /** The owner, by id or user name. */
  user: string;
  workspaceId?: string;
  workspaceName?: string;
  notes: number;
  messagesPerNote: number;
  /** Text of message `index` of note `note`; a varied sentence by default. */
  messageText?: (note: number, index: number) => string;
}

export interface SeededNote {
  id: string;
  messageIds: string[];
}

const CHUNK_NOTES = 50;
const SAMPLES = ["今天的想法", "会议记录：讨论了 **发布计划**", "- 买牛奶\n- 取快递", "读书笔记 `yjs` 的同步", "## 小结\n一切顺利"];

function defaultText(note: number, index: number): string {
  return `${SAMPLES[(note + index) % SAMPLES.length]} #${note}-${index}`;
}

/** Seeds and answers the workspace id and the notes with their message ids. */
export async function seedWorkspace(server: SyncServerProcess, options: SeedOptions): Promise<{ workspaceId: string; notes: SeededNote[] }> {
  const workspaceId = options.workspaceId ?? randomUUID();
  const textOf = options.messageText ?? defaultText;
  const seeded: SeededNote[] = [];
  const base = 1_700_000_000_000;
  for (let start = 0; start < options.notes; start += CHUNK_NOTES) {
    const notes = [];
    for (let note = start; note < Math.min(options.notes, start + CHUNK_NOTES); note += 1) {
      const id = randomUUID();
      const rows: MessageRecord[] = [];
      for (let index = 0; index < options.messagesPerNote; index += 1) {
        const timestamp = base + note * 1_000_000 + index * 1000;
        rows.push({ id: randomUUID(), chatId: id, role: index % 2 === 0 ? "user" : "assistant", text: textOf(note, index), segments: [], timestamp });
      }
      const ydoc = rowsToDoc(rows);
      const document = Buffer.from(Y.encodeStateAsUpdate(ydoc)).toString("base64");
      ydoc.destroy();
      notes.push({
        id,
        title: `笔记 ${note + 1}`,
        createdAt: base + note * 1_000_000,
        updatedAt: rows.at(-1)?.timestamp ?? base,
        document,
        blocks: rows.map((row) => ({ blockId: row.id, text: row.text, updatedAt: row.timestamp })),
      });
      seeded.push({ id, messageIds: rows.map((row) => row.id) });
    }
    await server.control("POST", "/seed", {
      user: options.user,
      workspace: { id: workspaceId, name: options.workspaceName ?? "种子空间" },
      notes,
    });
  }
  return { workspaceId, notes: seeded };
}
