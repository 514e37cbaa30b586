// The test sync server: one HTTP server on 127.0.0.1 over one state folder.
// Every request passes one pipeline: fault switches, route, body limits,
// sign-in, then the handler inside one transaction, then the answer. Paths
// under /v3 are the product's API and fail with the error envelope; paths
// under /control are the tests' own interface. No CORS headers are sent:
// the desktop program reaches the server through its HTTP plug-in only.
// A second listener on a port of its own stands for an object store of
// another host: it serves only the routes marked `objectStore` (signed
// upload addresses), through the same pipeline and request log.

import { createServer } from "node:http";
import { setTimeout as sleep } from "node:timers/promises";
import { ApiError, envelope } from "./apiError.js";
import { accountRoutes, authenticate } from "./accounts.js";
import { blobRoutes } from "./blobs.js";
import { blockSearchRoutes } from "./blockSearch.js";
import { controlRoutes } from "./control.js";
import { documentRoutes } from "./documents.js";
import { entitySyncRoutes } from "./entitySync.js";
import { EventStreams } from "./eventStream.js";
import { FaultSwitches, faultError } from "./faults.js";
import { REPLY } from "./reply.js";
import { seedingRoutes } from "./seeding.js";
import { ServerState } from "./serverState.js";
import { workspaceRoutes } from "./workspaces.js";

const REQUEST_LOG_LIMIT = 10_000;
const EMPTY_BODY = Buffer.alloc(0);

function compileRoute(route) {
  const names = [];
  const source = route.path.replace(/[.+?^$()|[\]\\]/g, "\\$&").replace(/\{(\w+)\}/g, (_, name) => {
    names.push(name);
    return "([^/]+)";
  });
  return { ...route, names, regExp: new RegExp(`^${source}$`) };
}

class BodyTooLarge extends Error {}

function hasBody(request) {
  return request.headers["transfer-encoding"] !== undefined || Number(request.headers["content-length"] ?? 0) > 0;
}

function readBody(request, limit) {
  if (!hasBody(request)) {
    request.resume();
    return EMPTY_BODY;
  }
  return new Promise((resolve, reject) => {
    const declared = Number(request.headers["content-length"] ?? 0);
    if (declared > limit) {
      request.resume();
      reject(new BodyTooLarge());
      return;
    }
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        request.removeAllListeners("data");
        request.resume();
        reject(new BodyTooLarge());
        return;
      }
      chunks.push(chunk);
    });
    request.on("end", () => resolve(Buffer.concat(chunks)));
    request.on("error", reject);
  });
}

function parseJsonBody(bytes) {
  if (bytes.length === 0) return {};
  try {
    return JSON.parse(bytes.toString("utf8"));
  } catch {
    throw new ApiError(400, "INVALID_JSON", "请求体不是合法的 JSON");
  }
}

export class SyncServer {
  /**
   * @param {{stateDir: string}} options the folder of the state (created
   *   when missing; an existing one is opened as it was left)
   */
  constructor({ stateDir }) {
    this.state = new ServerState(stateDir);
    this.faults = new FaultSwitches();
    this.requestLog = [];
    this.requestSeq = 0;
    this.streams = new EventStreams(this.state);
    this.afterCommitHooks = [() => this.streams.changed()];
    const streamRoute = {
      method: "GET",
      path: "/v3/sync/stream",
      stream: true,
      handler: (ctx, request, response, fault) => this.streams.open(ctx, request, response, fault),
    };
    this.routes = [
      ...accountRoutes,
      ...entitySyncRoutes,
      streamRoute,
      ...documentRoutes,
      ...workspaceRoutes,
      ...blobRoutes,
      ...blockSearchRoutes,
      ...controlRoutes,
      ...seedingRoutes,
    ].map(compileRoute);
    const listener = (isObjectStore) => (request, response) => {
      this.serve(request, response, isObjectStore).catch((error) => {
        process.stderr.write(`sync-server: unhandled ${error?.stack ?? error}\n`);
        response.destroy();
      });
    };
    this.http = createServer(listener(false));
    this.objectStore = createServer(listener(true));
  }

  /** Adds routes (each {method, path, handler, public?, raw?, stream?, maxBody?}). */
  addRoutes(routes) {
    this.routes.push(...routes.map(compileRoute));
  }

  /** Runs `hook` after every committed request (the event stream's wake-up). */
  onCommit(hook) {
    this.afterCommitHooks.push(hook);
  }

  /**
   * Listens on 127.0.0.1 (port 0 picks a free one), and the object store
   * on a free port of its own. Answers the API's port.
   */
  async listen(port = 0) {
    const listenOn = (server, at) =>
      new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(at, "127.0.0.1", () => resolve(server.address().port));
      });
    await listenOn(this.objectStore, 0);
    return listenOn(this.http, port);
  }

  get port() {
    return this.http.address()?.port;
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.port}`;
  }

  get objectStoreUrl() {
    return `http://127.0.0.1:${this.objectStore.address()?.port}`;
  }

  close() {
    this.streams.closeAll();
    const closed = (server) =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    return Promise.all([closed(this.http), closed(this.objectStore)]).then(() => this.state.close());
  }

  matchRoute(method, path, isObjectStore = false) {
    let pathMatched = false;
    for (const route of this.routes) {
      if (Boolean(route.objectStore) !== isObjectStore) continue;
      const match = route.regExp.exec(path);
      if (!match) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const params = {};
      route.names.forEach((name, index) => {
        params[name] = decodeURIComponent(match[index + 1]);
      });
      return { route, params };
    }
    if (pathMatched) throw new ApiError(405, "METHOD_NOT_ALLOWED", `不支持的方法：${method} ${path}`);
    throw new ApiError(404, "NOT_FOUND", `没有这个接口：${method} ${path}`);
  }

  async serve(request, response, isObjectStore = false) {
    const started = performance.now();
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    const method = request.method ?? "GET";
    const path = url.pathname;
    const entry = {
      seq: ++this.requestSeq,
      at: this.state.now(),
      // "api", or "objects" for the object store's port.
      host: isObjectStore ? "objects" : "api",
      method,
      path,
      query: url.search,
      deviceId: request.headers["x-device-id"] ?? null,
      // What a client sent besides its token, which is never logged.
      protocol: request.headers["x-sync-protocol"] ?? null,
      authorized: request.headers.authorization !== undefined,
      origin: request.headers.origin ?? null,
      userId: null,
      status: null,
      code: null,
      fault: null,
      durationMs: null,
    };
    this.requestLog.push(entry);
    if (this.requestLog.length > REQUEST_LOG_LIMIT) this.requestLog.shift();
    const finish = (status, code = null) => {
      entry.status = status;
      entry.code = code;
      entry.durationMs = Math.round((performance.now() - started) * 1000) / 1000;
    };

    let fault = null;
    try {
      fault = path.startsWith("/control/") ? null : this.faults.take(method, path);
      entry.fault = fault?.kind ?? null;
      if (fault?.kind === "delay") await sleep(fault.ms);
      if (fault?.kind === "drop") {
        finish(0);
        request.socket.destroy();
        return;
      }
      if (fault?.kind === "html-404") {
        finish(404);
        response.writeHead(404, { "Content-Type": "text/html; charset=utf-8" });
        response.end("<!doctype html><title>404 Not Found</title><h1>Not Found</h1>");
        return;
      }
      if (fault?.kind === "raw") {
        await readBody(request, Infinity);
        const status = fault.status ?? 200;
        finish(status);
        response.writeHead(status, { "Content-Type": fault.contentType ?? "application/json; charset=utf-8" });
        response.end(fault.body);
        return;
      }
      if (fault?.kind === "status") {
        await readBody(request, Infinity);
        throw faultError(fault);
      }

      const { route, params } = this.matchRoute(method, path, isObjectStore);
      let bytes;
      try {
        bytes = await readBody(request, route.maxBody?.(this.state) ?? this.state.settings.maxJsonBodyBytes);
      } catch (error) {
        if (error instanceof BodyTooLarge) throw new ApiError(413, "PAYLOAD_TOO_LARGE", "请求体过大");
        throw error;
      }
      if (this.state.settings.logRequestBodies) {
        entry.bodyBase64 = bytes.toString("base64");
        entry.contentType = request.headers["content-type"] ?? null;
      }
      const ctx = {
        server: this,
        state: this.state,
        method,
        path,
        params,
        query: url.searchParams,
        headers: request.headers,
        deviceId: entry.deviceId,
        bytes,
        body: route.raw ? null : parseJsonBody(bytes),
        user: null,
      };
      if (!route.public) {
        ctx.user = authenticate(this.state, request.headers.authorization);
        entry.userId = ctx.user.id;
      }
      if (route.stream) {
        finish(200);
        await route.handler(ctx, request, response, fault);
        return;
      }
      // Handlers are synchronous over one connection owned by this process,
      // so no other request runs between their statements: reads need no
      // transaction; writes take one so that a crash keeps all or nothing.
      const reading = method === "GET";
      const result = reading ? route.handler(ctx) : this.state.write(() => route.handler(ctx));
      if (!reading) for (const hook of this.afterCommitHooks) hook();
      if (fault?.kind === "exit-after-commit") {
        process.stderr.write("sync-server: exiting after commit (fault)\n");
        process.exit(75);
      }
      this.send(response, result, finish, fault);
    } catch (error) {
      if (error instanceof ApiError) {
        this.sendError(response, error, finish);
        return;
      }
      process.stderr.write(`sync-server: ${method} ${path} failed: ${error?.stack ?? error}\n`);
      this.sendError(response, new ApiError(500, "INTERNAL", "服务器内部错误"), finish);
    }
  }

  sendError(response, error, finish) {
    finish(error.status, error.code);
    if (response.headersSent) {
      response.destroy();
      return;
    }
    const text = JSON.stringify(envelope(error.code, error.message, error.details));
    response.writeHead(error.status, { "Content-Type": "application/json; charset=utf-8", ...error.headers });
    response.end(text);
  }

  send(response, result, finish, fault) {
    let status = 200;
    let headers = {};
    let payload;
    if (result?.[REPLY]) {
      status = result.status;
      headers = result.headers;
      if (result.bytes !== undefined) payload = result.bytes;
      else if (result.json !== undefined) payload = Buffer.from(JSON.stringify(result.json));
    } else if (result === undefined || result === null) {
      status = 204;
    } else {
      payload = Buffer.from(JSON.stringify(result));
    }
    if (payload !== undefined && !Object.keys(headers).some((name) => name.toLowerCase() === "content-type")) {
      headers = { "Content-Type": "application/json; charset=utf-8", ...headers };
    }
    finish(status);
    if (fault?.kind === "drop-mid-body" && payload === undefined) {
      response.destroy();
      return;
    }
    if (fault?.kind === "drop-mid-body") {
      response.writeHead(status, { ...headers, "Content-Length": String(payload.length) });
      response.write(payload.subarray(0, Math.floor(payload.length / 2)), () => response.destroy());
      return;
    }
    response.writeHead(status, headers);
    response.end(payload);
  }
}
