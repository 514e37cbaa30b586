// Runs a TypeScript benchmark script through Vite's module runner, so that
// benchmarks import the front-end's sources exactly as the tests do:
//   node bench/run.js bench/noteDocLoad.ts
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer, createServerModuleRunner } from "vite";

const script = process.argv[2];
if (!script) {
  console.error("usage: node bench/run.js <script.ts>");
  process.exit(2);
}
const server = await createServer({
  configFile: false,
  logLevel: "error",
  appType: "custom",
  // Beside web/'s packages, wherever the script is started from.
  cacheDir: fileURLToPath(new URL("../node_modules/.vite", import.meta.url)),
  server: { middlewareMode: true, hmr: false, ws: false },
});
const runner = createServerModuleRunner(server.environments.ssr, { hmr: false });
try {
  const module = await runner.import(resolve(script));
  if (typeof module.default === "function") await module.default();
} finally {
  await runner.close();
  await server.close();
}
