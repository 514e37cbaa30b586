#!/usr/bin/env node
// Starts the test sync server:
//   node main.js --state <folder> [--port <n>]
// Prints one JSON line {"event":"listening","port":n,"baseUrl":...,
// "objectStoreUrl":...} once it answers; SIGTERM or SIGINT close it.

import { parseArgs } from "node:util";
import { SyncServer } from "./syncServer.js";

const { values } = parseArgs({
  options: { state: { type: "string" }, port: { type: "string", default: "0" } },
});
if (!values.state) {
  process.stderr.write("usage: main.js --state <folder> [--port <n>]\n");
  process.exit(2);
}

const server = new SyncServer({ stateDir: values.state });
const port = await server.listen(Number(values.port));
process.stdout.write(`${JSON.stringify({ event: "listening", port, baseUrl: server.baseUrl, objectStoreUrl: server.objectStoreUrl })}\n`);

const stop = () => server.close().then(() => process.exit(0));
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
