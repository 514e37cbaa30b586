// Starts and stops the test sync server as a child process, for Vitest
// files and benchmarks: one instance per test file, on a free port, with a
// state folder of its own. A separate process, so a test can kill it in
// the middle of a request and start it again on the same port and folder.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const MAIN = join(dirname(fileURLToPath(import.meta.url)), "main.js");
const START_TIMEOUT_MS = 15_000;

export class SyncServerProcess {
  constructor({ stateDir, ownsStateDir, port }) {
    this.stateDir = stateDir;
    this.ownsStateDir = ownsStateDir;
    this.port = port;
    this.child = null;
    this.stderr = "";
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.port}`;
  }

  async launch() {
    const child = spawn(process.execPath, [MAIN, "--state", this.stateDir, "--port", String(this.port)], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.child = child;
    this.stderr = "";
    child.stderr.on("data", (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    const lines = createInterface({ input: child.stdout });
    const listening = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`sync server did not start in time: ${this.stderr}`)), START_TIMEOUT_MS);
      lines.once("line", (line) => {
        clearTimeout(timer);
        resolve(JSON.parse(line));
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`sync server exited with ${code} before listening: ${this.stderr}`));
      });
    });
    this.port = listening.port;
    this.objectStoreUrl = listening.objectStoreUrl;
    return this;
  }

  /** A call of the product's API: {status, headers, json (null when not JSON), text}. */
  async api(method, path, { token, deviceId, body, headers = {} } = {}) {
    const requestHeaders = { ...headers };
    if (token) requestHeaders.Authorization = `Bearer ${token}`;
    if (deviceId) requestHeaders["X-Device-Id"] = deviceId;
    let payload;
    if (body instanceof Uint8Array || typeof body === "string") payload = body;
    else if (body !== undefined) {
      payload = JSON.stringify(body);
      requestHeaders["Content-Type"] ??= "application/json";
    }
    const response = await fetch(this.baseUrl + path, { method, headers: requestHeaders, body: payload });
    const text = await response.text();
    let json = null;
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;
    }
    return { status: response.status, headers: response.headers, json, text };
  }

  /** A call of the control interface; answers its JSON, throws unless 2xx. */
  async control(method, path, body) {
    const answer = await this.api(method, `/control${path}`, { body });
    if (answer.status < 200 || answer.status > 299) {
      throw new Error(`control ${method} ${path} answered ${answer.status}: ${answer.text}`);
    }
    return answer.json;
  }

  /** A new user with tokens: {accessToken, refreshToken, user}. */
  createUser(username, password = "password-1234") {
    return this.control("POST", "/users", { username, password });
  }

  /** Kills the process at once (SIGKILL), as a crash would. */
  async kill() {
    if (!this.child) return;
    this.child.kill("SIGKILL");
    await this.exited;
    this.child = null;
  }

  /** Starts it again on the same port and state folder. */
  async restart() {
    await this.kill();
    return this.launch();
  }

  /** Stops it and removes a state folder it made. */
  async stop() {
    if (this.child) {
      this.child.kill("SIGTERM");
      await this.exited;
      this.child = null;
    }
    if (this.ownsStateDir) rmSync(this.stateDir, { recursive: true, force: true });
  }
}

/**
 * Starts a server and answers once it listens. Without `stateDir` it gets a
 * fresh folder that `stop()` removes; without `port` a free one.
 */
export function startSyncServer({ stateDir, port = 0 } = {}) {
  const ownsStateDir = stateDir === undefined;
  const folder = stateDir ?? mkdtempSync(join(tmpdir(), "tarnwick-sync-server-"));
  return new SyncServerProcess({ stateDir: folder, ownsStateDir, port }).launch();
}
