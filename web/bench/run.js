// Runs a TypeScript benchmark script through Vite's module runner, so that
// benchmarks import the front-end's sources exactly as the tests do:
//   node bench/run.js bench/noteDocLoad.bench.ts
import { resolve } from "node:path";
import { runnerImport } from "vite";

const script = process.argv[2];
if (!script) {
  console.error("usage: node bench/run.js <script.ts>");
  process.exit(2);
}
const { module } = await runnerImport(resolve(script), { configFile: false, logLevel: "error" });
if (typeof module.default === "function") await module.default();
