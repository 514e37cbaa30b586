// Seeds a running test sync server for the program's sync benchmark
// (tests/bench/entity_sync_bench.cc): a workspace of many notes whose
// documents the front-end's own code builds, owned by an existing user.
//   node bench/run.js bench/seedAccount.ts <baseUrl> <user> <notes> <messagesPerNote>
// Prints {"workspaceId": …} as its last line.

import { seedWorkspace } from "../test-fixtures/sync-server/seedWorkspace";
import type { SyncServerProcess } from "../test-fixtures/sync-server/startSyncServer.js";

export default async function main() {
  const [baseUrl, user, notes, messagesPerNote] = process.argv.slice(3);
  // The one call of the server that seeding makes.
  const control = async (method: string, path: string, body?: unknown) => {
    const response = await fetch(`${baseUrl}/control${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`control ${method} ${path} answered ${response.status}: ${await response.text()}`);
    return response.json();
  };
  const { workspaceId } = await seedWorkspace({ control } as unknown as SyncServerProcess, {
    user,
    notes: Number(notes),
    messagesPerNote: Number(messagesPerNote),
  });
  console.log(JSON.stringify({ workspaceId }));
}
