// Seeds a running test sync server for the program's sync benchmark
// (tests/bench/entity_sync_bench.cc): a workspace of many notes whose
// documents the front-end's own code builds, owned by an existing user.
//   node bench/run.js bench/seedAccount.ts <baseUrl> <user> <notes> <messagesPerNote>
// Prints {"workspaceId": …} as its last line.

import { seedWorkspace } from "../test-fixtures/sync-server/seedWorkspace";
import { SyncServerProcess } from "../test-fixtures/sync-server/startSyncServer.js";

export default async function main() {
  const [baseUrl, user, notes, messagesPerNote] = process.argv.slice(3);
  // The server runs already: only its address is needed to talk to it.
  const server = new SyncServerProcess({ port: Number(new URL(baseUrl).port) });
  const { workspaceId } = await seedWorkspace(server, {
    user,
    notes: Number(notes),
    messagesPerNote: Number(messagesPerNote),
  });
  console.log(JSON.stringify({ workspaceId }));
}
