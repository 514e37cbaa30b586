// The tests' own interface, outside /v3: users and their tokens, settings
// (token lifetimes, limits), the clock, the SMS codes sent, fault switches,
// the request log and a dump of the state. Reachable on 127.0.0.1 only,
// like the rest of the server, and never called by the product.

import { ApiError, schemaViolation } from "./apiError.js";
import { createUser, findUser, issueTokens, publicUser } from "./accounts.js";
import { forgetBlob } from "./blobs.js";
import { requireObject } from "./requestFields.js";
import { applySearchOps } from "./blockSearch.js";
import { pushDocumentUpdates } from "./documents.js";
import { maxSeq } from "./entityLog.js";
import { pushChanges } from "./entitySync.js";
import { DEFAULT_SETTINGS } from "./serverState.js";

/** The user a control call names by id or user name; 404 when unknown. */
export function namedUser(state, idOrName) {
  const user = typeof idOrName === "string" ? findUser(state, idOrName) : null;
  if (!user) throw new ApiError(404, "USER_NOT_FOUND", `没有这个用户：${idOrName}`);
  return user;
}

function createControlUser(ctx) {
  const body = requireObject(ctx.body, "body");
  const user = createUser(ctx.state, {
    username: body.username ?? null,
    password: body.password ?? null,
    phone: body.phone ?? null,
  });
  return { ...issueTokens(ctx.state, user.id), user: publicUser(user) };
}

function listUsers(ctx) {
  return { users: ctx.state.sql("SELECT * FROM users ORDER BY createdAt, id").all().map(publicUser) };
}

function issueUserTokens(ctx) {
  const user = namedUser(ctx.state, ctx.params.user);
  return { ...issueTokens(ctx.state, user.id), user: publicUser(user) };
}

// Every access token of the user (or of everyone) ends now: the next call
// with one answers 401 TOKEN_EXPIRED, as after its lifetime.
function expireAccessTokens(ctx) {
  const now = ctx.state.now();
  const userName = ctx.body.user;
  const result =
    userName === undefined
      ? ctx.state.sql("UPDATE tokens SET expiresAt = ? WHERE kind = 'access' AND expiresAt > ?").run(now, now)
      : ctx.state
          .sql("UPDATE tokens SET expiresAt = ? WHERE kind = 'access' AND expiresAt > ? AND userId = ?")
          .run(now, now, namedUser(ctx.state, userName).id);
  return { expired: result.changes };
}

function readSettings(ctx) {
  return ctx.state.settings;
}

function updateSettings(ctx) {
  const body = requireObject(ctx.body, "body");
  const changes = {};
  for (const [key, value] of Object.entries(body)) {
    if (!(key in DEFAULT_SETTINGS) || key === "downloadSecret") throw schemaViolation(key, `未知的设置：${key}`);
    const nullable = key === "clockFixedMs";
    if (!((nullable && value === null) || Number.isInteger(value))) throw schemaViolation(key, `${key} 必须是整数`);
    changes[key] = value;
  }
  ctx.state.updateSettings(changes);
  return ctx.state.settings;
}

// {fixedMs: ms} stops the clock there, {fixedMs: null} lets it run from
// the current reading, {advanceMs: n} moves it on (stopped or running).
function setClock(ctx) {
  const body = requireObject(ctx.body, "body");
  const { state } = ctx;
  if ("fixedMs" in body) {
    if (body.fixedMs === null) {
      const reading = state.now();
      state.updateSettings({ clockFixedMs: null, clockOffsetMs: reading - Date.now() });
    } else if (Number.isInteger(body.fixedMs)) {
      state.updateSettings({ clockFixedMs: body.fixedMs });
    } else {
      throw schemaViolation("fixedMs");
    }
  }
  if ("advanceMs" in body) {
    if (!Number.isInteger(body.advanceMs)) throw schemaViolation("advanceMs");
    if (state.settings.clockFixedMs !== null) {
      state.updateSettings({ clockFixedMs: state.settings.clockFixedMs + body.advanceMs });
    } else {
      state.updateSettings({ clockOffsetMs: state.settings.clockOffsetMs + body.advanceMs });
    }
  }
  return readClock(ctx);
}

function readClock(ctx) {
  return { now: ctx.state.now(), fixed: ctx.state.settings.clockFixedMs !== null };
}

function smsCode(ctx) {
  const row = ctx.state.sql("SELECT code, expiresAt FROM sms_codes WHERE phone = ?").get(ctx.params.phone);
  if (!row) throw new ApiError(404, "NOT_FOUND", `没有发给 ${ctx.params.phone} 的验证码`);
  return row;
}

function addFault(ctx) {
  return ctx.server.faults.add(ctx.body);
}

function listFaults(ctx) {
  return { faults: ctx.server.faults.list() };
}

function clearFaults(ctx) {
  ctx.server.faults.clear();
  return { faults: [] };
}

// The request log, oldest first; `since` leaves out entries up to that seq.
function readRequestLog(ctx) {
  const since = Number(ctx.query.get("since") ?? 0);
  return { requests: ctx.server.requestLog.filter((entry) => entry.seq > since && !entry.path.startsWith("/control/")) };
}

function clearRequestLog(ctx) {
  ctx.server.requestLog = [];
  return { requests: [] };
}

// Writes as a named user and device, for a test's third device.
function pushAs(ctx) {
  return pushChanges(ctx.state, namedUser(ctx.state, ctx.params.user), requireObject(ctx.body, "body"));
}

function pushDocumentAs(ctx) {
  const body = requireObject(ctx.body, "body");
  const deviceId = typeof body.deviceId === "string" ? body.deviceId : null;
  return pushDocumentUpdates(ctx.state, namedUser(ctx.state, ctx.params.user), deviceId, ctx.params.chatId, body);
}

function feedSearchAs(ctx) {
  return applySearchOps(ctx.state, namedUser(ctx.state, ctx.params.user), ctx.params.chatId, ctx.body);
}

// Drops the log's events up to `throughSeq` (all by default): a pull from
// a cursor before them then answers CURSOR_EXPIRED.
function compact(ctx) {
  const { state } = ctx;
  const throughSeq = ctx.body.throughSeq ?? maxSeq(state);
  if (!Number.isInteger(throughSeq) || throughSeq < 0) throw schemaViolation("throughSeq");
  const removed = state.sql("DELETE FROM events WHERE seq <= ?").run(throughSeq).changes;
  state.updateSettings({ oldestSeq: Math.max(state.settings.oldestSeq, throughSeq + 1) });
  return { removed, oldestSeq: state.settings.oldestSeq };
}

function forgetStoredBlob(ctx) {
  return forgetBlob(ctx.state, ctx.params.kind, ctx.params.sha);
}

const DUMPED_TABLES = ["users", "devices", "members", "entities", "events", "invites", "crdt_docs", "blob_refs", "search_blocks"];

function dumpState(ctx) {
  const { state } = ctx;
  const dump = { now: state.now(), settings: { ...state.settings, downloadSecret: undefined } };
  for (const table of DUMPED_TABLES) {
    const rows = state.sql(`SELECT * FROM ${table}`).all();
    dump[table] = table === "users" ? rows.map(publicUser) : rows;
  }
  dump.entities = dump.entities.map((row) => ({ ...row, data: JSON.parse(row.data) }));
  dump.counts = {
    crdtUpdates: state.sql("SELECT COUNT(*) AS n FROM crdt_updates").get().n,
    blobs: state.sql("SELECT COUNT(*) AS n FROM blobs").get().n,
  };
  return dump;
}

export const controlRoutes = [
  { method: "GET", path: "/control/health", public: true, handler: () => ({ ok: true }) },
  { method: "POST", path: "/control/users", public: true, handler: createControlUser },
  { method: "GET", path: "/control/users", public: true, handler: listUsers },
  { method: "POST", path: "/control/users/{user}/tokens", public: true, handler: issueUserTokens },
  { method: "POST", path: "/control/tokens/expire", public: true, handler: expireAccessTokens },
  { method: "GET", path: "/control/settings", public: true, handler: readSettings },
  { method: "PUT", path: "/control/settings", public: true, handler: updateSettings },
  { method: "GET", path: "/control/clock", public: true, handler: readClock },
  { method: "POST", path: "/control/clock", public: true, handler: setClock },
  { method: "GET", path: "/control/sms/{phone}", public: true, handler: smsCode },
  { method: "POST", path: "/control/faults", public: true, handler: addFault },
  { method: "GET", path: "/control/faults", public: true, handler: listFaults },
  { method: "DELETE", path: "/control/faults", public: true, handler: clearFaults },
  { method: "GET", path: "/control/requests", public: true, handler: readRequestLog },
  { method: "DELETE", path: "/control/requests", public: true, handler: clearRequestLog },
  { method: "GET", path: "/control/state", public: true, handler: dumpState },
  { method: "POST", path: "/control/as/{user}/push", public: true, handler: pushAs },
  { method: "POST", path: "/control/as/{user}/crdt/{chatId}/updates", public: true, handler: pushDocumentAs },
  { method: "POST", path: "/control/as/{user}/search/{chatId}/ops", public: true, handler: feedSearchAs },
  { method: "POST", path: "/control/compact", public: true, handler: compact },
  { method: "DELETE", path: "/control/blobs/{kind}/{sha}", public: true, handler: forgetStoredBlob },
];
