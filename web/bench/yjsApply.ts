// Yjs's own cost of the documents a first sync fetches, for the program's
// sync benchmark: every note's snapshot and later updates, fetched first,
// then applied to a fresh document each, and only the applying is timed.
//   node bench/run.js bench/yjsApply.ts <baseUrl> <accessToken> <noteIdsFile>
// Prints {"applyMs": …, "notes": …} as its last line.

import { readFileSync } from "node:fs";
import * as Y from "yjs";

export default async function main() {
  const [baseUrl, token, idsFile] = process.argv.slice(3);
  const ids = JSON.parse(readFileSync(idsFile, "utf8")) as string[];
  const get = async (path: string) => {
    const response = await fetch(baseUrl + path, { headers: { Authorization: `Bearer ${token}`, "X-Sync-Protocol": "3" } });
    if (!response.ok) throw new Error(`${path} answered ${response.status}`);
    return response.json();
  };
  const documents: Uint8Array[][] = [];
  for (const id of ids) {
    const snapshot = await get(`/v3/crdt/${id}/snapshot?schemaVersion=6`);
    const updates = await get(`/v3/crdt/${id}/updates?after=${snapshot.seq ?? 0}&limit=200&schemaVersion=6`);
    documents.push([snapshot.snapshot, ...updates.updates.map((update: { data: string }) => update.data)].filter(Boolean).map((data: string) => Buffer.from(data, "base64")));
  }
  const started = performance.now();
  for (const updates of documents) {
    const ydoc = new Y.Doc();
    for (const update of updates) Y.applyUpdate(ydoc, update);
    ydoc.destroy();
  }
  console.log(JSON.stringify({ applyMs: performance.now() - started, notes: ids.length }));
}
