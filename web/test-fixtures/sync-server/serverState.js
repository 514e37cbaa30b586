// The server's state: one SQLite file in the state folder, opened by one
// process. Every request's writes run in one transaction (`write`), so a
// process killed mid-request leaves either all of a request or none of it.
// Settings that tests change through the control interface (clock, token
// lifetimes, limits) live in the same file and survive a restart.

import Database from "better-sqlite3";
import { AnswerMemo } from "./answerMemo.js";
import { randomBytes } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, username TEXT UNIQUE, phone TEXT UNIQUE,
  passwordHash TEXT, createdAt INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  tokenHash TEXT PRIMARY KEY, kind TEXT NOT NULL, userId TEXT NOT NULL,
  expiresAt INTEGER NOT NULL, usedAt INTEGER);
CREATE TABLE IF NOT EXISTS sms_codes (
  phone TEXT PRIMARY KEY, code TEXT NOT NULL, expiresAt INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  deviceId TEXT PRIMARY KEY, userId TEXT NOT NULL, platform TEXT, label TEXT,
  registeredAt INTEGER NOT NULL, ackCursor INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS entities (
  entityType TEXT NOT NULL, entityId TEXT NOT NULL, workspaceId TEXT NOT NULL,
  rev INTEGER NOT NULL, data TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (entityType, entityId));
CREATE INDEX IF NOT EXISTS idx_entities_workspace ON entities (workspaceId, entityType);
CREATE TABLE IF NOT EXISTS entity_revs (
  entityType TEXT NOT NULL, entityId TEXT NOT NULL, rev INTEGER NOT NULL, data TEXT NOT NULL,
  PRIMARY KEY (entityType, entityId, rev));
CREATE TABLE IF NOT EXISTS events (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, workspaceId TEXT NOT NULL, kind TEXT NOT NULL,
  entityType TEXT, entityId TEXT, rev INTEGER, entity TEXT, membership TEXT,
  audienceUserId TEXT);
CREATE INDEX IF NOT EXISTS idx_events_workspace ON events (workspaceId, seq);
CREATE INDEX IF NOT EXISTS idx_events_audience ON events (audienceUserId, seq);
CREATE TABLE IF NOT EXISTS members (
  workspaceId TEXT NOT NULL, userId TEXT NOT NULL, role TEXT NOT NULL, joinedAt INTEGER NOT NULL,
  PRIMARY KEY (workspaceId, userId));
CREATE INDEX IF NOT EXISTS idx_members_user ON members (userId);
CREATE TABLE IF NOT EXISTS invites (
  tokenHash TEXT PRIMARY KEY, workspaceId TEXT NOT NULL, role TEXT NOT NULL,
  createdBy TEXT NOT NULL, expiresAt INTEGER NOT NULL, usedBy TEXT, usedAt INTEGER);
CREATE TABLE IF NOT EXISTS answered_requests (
  scope TEXT NOT NULL, requestId TEXT NOT NULL, userId TEXT NOT NULL, answer TEXT NOT NULL,
  PRIMARY KEY (scope, requestId));
CREATE TABLE IF NOT EXISTS crdt_docs (
  chatId TEXT PRIMARY KEY, creatorUserId TEXT NOT NULL, schemaVersion INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS crdt_updates (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, chatId TEXT NOT NULL, updateId TEXT NOT NULL,
  wire BLOB NOT NULL, userId TEXT NOT NULL, deviceId TEXT, createdAt INTEGER NOT NULL,
  UNIQUE (chatId, updateId));
CREATE INDEX IF NOT EXISTS idx_crdt_updates_chat ON crdt_updates (chatId, seq);
CREATE TABLE IF NOT EXISTS crdt_snapshots (
  chatId TEXT PRIMARY KEY, seq INTEGER NOT NULL, wire BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS blobs (
  kind TEXT NOT NULL, sha256 TEXT NOT NULL, contentType TEXT, sizeBytes INTEGER NOT NULL,
  data BLOB NOT NULL, uploadedBy TEXT NOT NULL, uploadedAt INTEGER NOT NULL,
  PRIMARY KEY (kind, sha256));
CREATE TABLE IF NOT EXISTS blob_uploads (
  kind TEXT NOT NULL, sha256 TEXT NOT NULL, sizeBytes INTEGER NOT NULL, contentType TEXT,
  userId TEXT NOT NULL, createdAt INTEGER NOT NULL, PRIMARY KEY (kind, sha256, userId));
CREATE TABLE IF NOT EXISTS blob_refs (
  chatId TEXT NOT NULL, sha256 TEXT NOT NULL, PRIMARY KEY (chatId, sha256));
CREATE TABLE IF NOT EXISTS search_blocks (
  blockId TEXT PRIMARY KEY, chatId TEXT NOT NULL, text TEXT NOT NULL,
  updatedAt INTEGER NOT NULL, userId TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS idx_search_blocks_chat ON search_blocks (chatId);
`;

// Settings and their values on a fresh state folder.
export const DEFAULT_SETTINGS = {
  // null: the real clock plus `clockOffsetMs`; a number: the clock stands still there.
  clockFixedMs: null,
  clockOffsetMs: 0,
  accessTokenTtlMs: 15 * 60 * 1000,
  refreshTokenTtlMs: 30 * 24 * 3600 * 1000,
  smsCodeTtlMs: 5 * 60 * 1000,
  inviteTtlMs: 7 * 24 * 3600 * 1000,
  downloadUrlTtlMs: 10 * 60 * 1000,
  maxPushChanges: 500,
  maxDocUpdates: 50,
  maxSearchOps: 500,
  maxJsonBodyBytes: 8 * 1024 * 1024,
  maxBlobBytes: 64 * 1024 * 1024,
  streamPingMs: 15_000,
  // 1: init-upload answers an absolute address on the object store's own
  // port, as an object store of another host would, instead of /v3's.
  absoluteUploads: 0,
  // 1: upload PUTs answer 200 and store nothing, so init-upload never
  // confirms the object.
  discardUploads: 0,
  // 1: the request log keeps each request's body (base64) and content type,
  // so a benchmark can replay exactly what a client sent. Off by default:
  // bodies carry passwords and tokens.
  logRequestBodies: 0,
  // Events with a sequence below this were compacted away.
  oldestSeq: 1,
  // Secret for download addresses; made once per state folder.
  downloadSecret: null,
};

export class ServerState {
  /** @param {string} stateDir folder holding the state; created when missing */
  constructor(stateDir) {
    mkdirSync(stateDir, { recursive: true });
    this.stateDir = stateDir;
    this.db = new Database(join(stateDir, "sync-server.sqlite"));
    this.db.pragma("journal_mode = WAL");
    this.db.pragma("synchronous = NORMAL");
    this.db.exec(SCHEMA);
    this.settings = { ...DEFAULT_SETTINGS };
    for (const row of this.db.prepare("SELECT key, value FROM settings").all()) {
      if (row.key in this.settings) this.settings[row.key] = JSON.parse(row.value);
    }
    this.statements = new Map();
    this.memo = new AnswerMemo();
    if (this.settings.downloadSecret === null) this.updateSettings({ downloadSecret: randomBytes(32).toString("hex") });
  }

  close() {
    this.db.close();
  }

  /** A prepared statement, prepared once per text. */
  sql(text) {
    let statement = this.statements.get(text);
    if (!statement) {
      statement = this.db.prepare(text);
      this.statements.set(text, statement);
    }
    return statement;
  }

  /** Runs `work` in one transaction; a throw rolls all of it back. */
  write(work) {
    return this.db.transaction(work)();
  }

  /** The server's clock in ms: real or set by the tests. */
  now() {
    if (this.settings.clockFixedMs !== null) return this.settings.clockFixedMs;
    return Date.now() + this.settings.clockOffsetMs;
  }

  /** Changes settings and stores them (inside the caller's transaction, if any). */
  updateSettings(changes) {
    const upsert = this.sql("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    for (const [key, value] of Object.entries(changes)) {
      this.settings[key] = value;
      upsert.run(key, JSON.stringify(value));
    }
  }
}
