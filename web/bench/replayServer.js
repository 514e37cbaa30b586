// The floor of the sync server benchmark: answers recorded bodies from
// memory, by request path and query, over the same loopback HTTP.
//   node bench/replayServer.js <recording.json>
// The recording is {"<path and query>": "<base64 body>"}; prints the port.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";

const recording = JSON.parse(readFileSync(process.argv[2], "utf8"));
const bodies = new Map(Object.entries(recording).map(([key, body]) => [key, Buffer.from(body, "base64")]));
const server = createServer((request, response) => {
  const body = bodies.get(request.url);
  if (!body) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
  response.end(body);
});
server.listen(0, "127.0.0.1", () => process.stdout.write(`${server.address().port}\n`));
