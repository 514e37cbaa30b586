// Speed of the test sync server on the reads a device's first sync makes:
//   node bench/run.js bench/syncServer.ts
// Seeds a workspace of 1,000 notes whose documents hold 100,000 messages,
// then times its bootstrap, the entity pull from cursor 0 and the snapshot
// and update pulls of every document, next to answering the same bytes
// from memory over the same loopback connection (the floor; target at most
// 1.5 times the floor), each the median of several rounds, and the
// server's first pass, which makes every answer afresh.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { seedWorkspace } from "../test-fixtures/sync-server/seedWorkspace";
import { startSyncServer } from "../test-fixtures/sync-server/startSyncServer.js";

const NOTES = 1000;
const MESSAGES_PER_NOTE = 100;
const ROUNDS = 5;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function startReplay(recording: Record<string, string>) {
  const folder = mkdtempSync(join(tmpdir(), "sync-bench-"));
  const file = join(folder, "recording.json");
  writeFileSync(file, JSON.stringify(recording));
  const child = spawn(process.execPath, [new URL("./replayServer.js", import.meta.url).pathname, file], { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise<string>((resolve) => createInterface({ input: child.stdout }).once("line", resolve));
  return {
    baseUrl: `http://127.0.0.1:${line.trim()}`,
    stop: () => {
      child.kill();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

export default async function main() {
  const server = await startSyncServer();
  try {
    const { accessToken } = await server.createUser("bench");
    const seedStarted = performance.now();
    const { workspaceId, notes } = await seedWorkspace(server, { user: "bench", notes: NOTES, messagesPerNote: MESSAGES_PER_NOTE });
    const seedMs = performance.now() - seedStarted;

    const headers = { Authorization: `Bearer ${accessToken}`, "X-Sync-Protocol": "3" };
    const recording: Record<string, string> = {};
    const fetchBody = async (base: string, path: string, record: boolean) => {
      const response = await fetch(base + path, { headers });
      const body = Buffer.from(await response.arrayBuffer());
      if (response.status !== 200) throw new Error(`${path} answered ${response.status}: ${body.toString()}`);
      if (record) recording[path] = body.toString("base64");
      return body;
    };

    // The paths of one device's first sync, answered by `base`.
    const phases = {
      bootstrap: async (base: string, record = false) => {
        await fetchBody(base, `/v3/workspaces/${workspaceId}/bootstrap`, record);
      },
      "entity pull": async (base: string, record = false) => {
        let cursor = 0;
        for (;;) {
          const page = JSON.parse((await fetchBody(base, `/v3/sync/pull?cursor=${cursor}&limit=200`, record)).toString());
          cursor = page.nextCursor;
          if (!page.hasMore) break;
        }
      },
      snapshots: async (base: string, record = false) => {
        for (const note of notes) await fetchBody(base, `/v3/crdt/${note.id}/snapshot?schemaVersion=6`, record);
      },
      updates: async (base: string, record = false) => {
        for (const note of notes) await fetchBody(base, `/v3/crdt/${note.id}/updates?after=0&limit=200&schemaVersion=6`, record);
      },
    };

    // The first pass records the answers for the floor; the server makes
    // each answer afresh in it (later passes find them remembered).
    const firstPass: Record<string, number> = {};
    for (const [name, phase] of Object.entries(phases)) {
      const started = performance.now();
      await phase(server.baseUrl, true);
      firstPass[name] = performance.now() - started;
    }
    const replay = await startReplay(recording);
    try {
      console.log(`seeding ${NOTES} notes, ${NOTES * MESSAGES_PER_NOTE} messages: ${seedMs.toFixed(0)} ms`);
      for (const [name, phase] of Object.entries(phases)) {
        const timings = { server: [] as number[], floor: [] as number[] };
        for (let round = 0; round < ROUNDS; round += 1) {
          for (const [side, base] of [["server", server.baseUrl], ["floor", replay.baseUrl]] as const) {
            const started = performance.now();
            await phase(base);
            timings[side].push(performance.now() - started);
          }
        }
        const [serverMs, floorMs] = [median(timings.server), median(timings.floor)];
        console.log(
          `${name}: server ${serverMs.toFixed(1)} ms (first pass ${firstPass[name].toFixed(1)} ms), from memory ${floorMs.toFixed(1)} ms, ${(serverMs / floorMs).toFixed(2)}x (target <= 1.5x)`,
        );
      }
    } finally {
      replay.stop();
    }
  } finally {
    await server.stop();
  }
}
