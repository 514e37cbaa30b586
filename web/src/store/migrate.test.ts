import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SqliteTransport } from "./testing/sqliteTransport";
import { NativeDriver } from "./drivers/nativeDriver";
import { migrate } from "./migrate";
import { setShellBridge } from "../lib/shellBridge";

// Old databases are built here by SQL as earlier editions left them: the
// shape at version 11 (notes' blocks still in a table `messages`), then the
// columns and tables each later version brought.

const V11 = `
CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL,
  syncStatus TEXT DEFAULT 'synced', serverUpdatedAt INTEGER, deletedAt INTEGER, userId TEXT);
CREATE TABLE chats (id TEXT PRIMARY KEY, workspaceId TEXT NOT NULL, parentId TEXT, title TEXT NOT NULL, description TEXT,
  replyMode TEXT DEFAULT 'smart', createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL, lastMessageText TEXT,
  lastMessageTimestamp INTEGER, messageCount INTEGER NOT NULL DEFAULT 0, summary TEXT, summaryUpdatedAt INTEGER,
  summaryEditedByUser INTEGER NOT NULL DEFAULT 0, messageCountSinceSummary INTEGER NOT NULL DEFAULT 0,
  syncStatus TEXT DEFAULT 'synced', serverUpdatedAt INTEGER, deletedAt INTEGER);
CREATE INDEX idx_chats_workspace ON chats (workspaceId);
CREATE INDEX idx_chats_updated ON chats (updatedAt DESC);
CREATE INDEX idx_chats_parent ON chats (parentId);
CREATE TABLE messages (id TEXT PRIMARY KEY, chatId TEXT NOT NULL, text TEXT NOT NULL, segments TEXT,
  role TEXT NOT NULL CHECK(role IN ('user', 'assistant')), timestamp INTEGER NOT NULL, editedAt INTEGER,
  status TEXT DEFAULT 'read', syncStatus TEXT DEFAULT 'synced', serverUpdatedAt INTEGER, deletedAt INTEGER);
CREATE INDEX idx_messages_chat_timestamp ON messages (chatId, timestamp DESC);
CREATE TABLE audio_records (id TEXT PRIMARY KEY, uri TEXT NOT NULL, duration REAL NOT NULL, transcript TEXT,
  transcriptStatus TEXT NOT NULL DEFAULT 'none', createdAt INTEGER NOT NULL, ossKey TEXT, syncStatus TEXT DEFAULT 'synced',
  serverUpdatedAt INTEGER);
CREATE TABLE llm_providers (id TEXT PRIMARY KEY, provider TEXT NOT NULL, name TEXT NOT NULL, apiKey TEXT NOT NULL DEFAULT '',
  baseUrl TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '', isActive INTEGER NOT NULL DEFAULT 0,
  createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL);
CREATE INDEX idx_llm_providers_active ON llm_providers (isActive);
CREATE TABLE llm_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE llm_tasks (id TEXT PRIMARY KEY, chatId TEXT NOT NULL, messageIds TEXT NOT NULL, type TEXT NOT NULL,
  status TEXT NOT NULL, partialText TEXT, retryCount INTEGER NOT NULL DEFAULT 0, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL);
CREATE INDEX idx_llm_tasks_chat ON llm_tasks (chatId);
CREATE INDEX idx_llm_tasks_status ON llm_tasks (status);
CREATE TABLE sync_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE pending_changes (id TEXT PRIMARY KEY, entityType TEXT NOT NULL, entityId TEXT NOT NULL, operation TEXT NOT NULL,
  payload TEXT, retryCount INTEGER NOT NULL DEFAULT 0, createdAt INTEGER NOT NULL);
CREATE INDEX idx_pending_changes_created ON pending_changes (createdAt);
`;

const LATER_VERSIONS: Record<number, string> = {
  12: `ALTER TABLE workspaces ADD COLUMN ownerId TEXT; ALTER TABLE workspaces ADD COLUMN kind TEXT NOT NULL DEFAULT 'personal';
    ALTER TABLE workspaces ADD COLUMN serverRev INTEGER; ALTER TABLE workspaces ADD COLUMN lastServerSnapshot TEXT;
    ALTER TABLE workspaces ADD COLUMN dirtyFields TEXT NOT NULL DEFAULT '';
    ALTER TABLE chats ADD COLUMN serverRev INTEGER; ALTER TABLE chats ADD COLUMN lastServerSnapshot TEXT;
    ALTER TABLE chats ADD COLUMN dirtyFields TEXT NOT NULL DEFAULT '';
    ALTER TABLE messages ADD COLUMN workspaceId TEXT NOT NULL DEFAULT ''; ALTER TABLE messages ADD COLUMN updatedAt INTEGER;
    ALTER TABLE messages ADD COLUMN serverRev INTEGER; ALTER TABLE messages ADD COLUMN lastServerSnapshot TEXT;
    ALTER TABLE messages ADD COLUMN dirtyFields TEXT NOT NULL DEFAULT '';
    CREATE TABLE sync_outbox_v2 (changeId TEXT PRIMARY KEY, entityType TEXT NOT NULL, entityId TEXT NOT NULL,
      operation TEXT NOT NULL, baseRev INTEGER NOT NULL DEFAULT 0, retryCount INTEGER NOT NULL DEFAULT 0,
      quarantined INTEGER NOT NULL DEFAULT 0, createdAt INTEGER NOT NULL);
    CREATE INDEX idx_outbox_v2_pending ON sync_outbox_v2 (quarantined, retryCount, createdAt);
    CREATE UNIQUE INDEX uq_outbox_v2_entity ON sync_outbox_v2 (entityType, entityId) WHERE quarantined = 0;
    CREATE TABLE local_conflicts_v2 (id TEXT PRIMARY KEY, workspaceId TEXT NOT NULL, entityType TEXT NOT NULL,
      entityId TEXT NOT NULL, field TEXT NOT NULL, baseValue TEXT, mineValue TEXT, theirsValue TEXT, resolution TEXT NOT NULL,
      status TEXT NOT NULL DEFAULT 'open', createdAt INTEGER NOT NULL);
    CREATE INDEX idx_local_conflicts_open ON local_conflicts_v2 (status);`,
  13: `ALTER TABLE audio_records ADD COLUMN blobSha256 TEXT; ALTER TABLE audio_records ADD COLUMN contentType TEXT;
    ALTER TABLE audio_records ADD COLUMN sizeBytes INTEGER; ALTER TABLE audio_records ADD COLUMN workspaceId TEXT NOT NULL DEFAULT '';
    ALTER TABLE audio_records ADD COLUMN serverRev INTEGER; ALTER TABLE audio_records ADD COLUMN lastServerSnapshot TEXT;
    ALTER TABLE audio_records ADD COLUMN dirtyFields TEXT NOT NULL DEFAULT '';`,
  14: `ALTER TABLE workspaces ADD COLUMN noAccessAt INTEGER; ALTER TABLE sync_outbox_v2 ADD COLUMN noAccess INTEGER NOT NULL DEFAULT 0;`,
  15: `ALTER TABLE sync_outbox_v2 ADD COLUMN lastError TEXT;`,
  16: `ALTER TABLE llm_providers ADD COLUMN viaServer INTEGER NOT NULL DEFAULT 0;`,
  17: ``,
  18: `CREATE TABLE crdt_docs (chatId TEXT PRIMARY KEY, snapshot BLOB NOT NULL, stateVector BLOB NOT NULL,
      lastSeq INTEGER NOT NULL DEFAULT 0, updatedAt INTEGER NOT NULL);
    CREATE TABLE crdt_updates (id TEXT PRIMARY KEY, chatId TEXT NOT NULL, seq INTEGER, payload BLOB NOT NULL, createdAt INTEGER NOT NULL);
    CREATE INDEX idx_crdt_updates_pending ON crdt_updates (chatId, seq, createdAt);`,
  19: `ALTER TABLE llm_providers ADD COLUMN transport TEXT NOT NULL DEFAULT 'direct';
    ALTER TABLE llm_providers ADD COLUMN serverLinked INTEGER NOT NULL DEFAULT 0;`,
  20: `ALTER TABLE chats ADD COLUMN sortOrder INTEGER;`,
  21: `CREATE TABLE unknown_entities (entityType TEXT NOT NULL, entityId TEXT NOT NULL, workspaceId TEXT NOT NULL,
      rev INTEGER NOT NULL DEFAULT 0, payload TEXT NOT NULL, updatedAt INTEGER NOT NULL, PRIMARY KEY (entityType, entityId));
    CREATE INDEX idx_unknown_entities_workspace ON unknown_entities (workspaceId);`,
  22: `CREATE TABLE ai_runs (id TEXT PRIMARY KEY, chatId TEXT NOT NULL, triggerBlockId TEXT NOT NULL, status TEXT NOT NULL,
      startedAt INTEGER NOT NULL, finishedAt INTEGER, error TEXT);
    CREATE INDEX idx_ai_runs_chat ON ai_runs (chatId, startedAt DESC);
    CREATE INDEX idx_ai_runs_trigger ON ai_runs (chatId, triggerBlockId, startedAt DESC);`,
  23: `ALTER TABLE messages RENAME TO block_index; ALTER TABLE crdt_updates ADD COLUMN origin TEXT;`,
};

function databaseAt(version: number): string {
  let sql = V11;
  for (let v = 12; v <= version; v++) sql += LATER_VERSIONS[v];
  return `${sql}\nPRAGMA user_version = ${version};`;
}

const TABLES = [
  "ai_runs",
  "audio_records",
  "block_index",
  "chats",
  "crdt_docs",
  "crdt_updates",
  "llm_providers",
  "llm_settings",
  "llm_tasks",
  "local_conflicts_v2",
  "pending_changes",
  "sync_outbox_v2",
  "sync_state",
  "unknown_entities",
  "workspaces",
];

const INDEXES = [
  "idx_ai_runs_chat",
  "idx_ai_runs_trigger",
  "idx_chats_parent",
  "idx_chats_updated",
  "idx_chats_workspace",
  "idx_crdt_updates_pending",
  "idx_llm_providers_active",
  "idx_llm_tasks_chat",
  "idx_llm_tasks_status",
  "idx_local_conflicts_open",
  "idx_messages_chat_timestamp",
  "idx_outbox_v2_pending",
  "idx_pending_changes_created",
  "idx_unknown_entities_workspace",
  "uq_outbox_v2_entity",
];

let transport: SqliteTransport;

beforeEach(() => {
  transport = new SqliteTransport();
  setShellBridge(transport);
});

afterEach(() => transport.dispose());

async function openAndMigrate(): Promise<void> {
  const db = await NativeDriver.createDb();
  await migrate(db);
}

function names(type: "table" | "index"): string[] {
  return transport
    .inspect()
    .prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name")
    .all(type)
    .map((row) => (row as { name: string }).name);
}

function version(): number {
  return (transport.inspect().prepare("PRAGMA user_version").get() as { user_version: number }).user_version;
}

// Every table's columns as a map from name to (type, not null, default, key).
function columns(table: string): Record<string, string> {
  const rows = transport.inspect().prepare("SELECT * FROM pragma_table_info(?)").all(table) as {
    name: string;
    type: string;
    notnull: number;
    dflt_value: string | null;
    pk: number;
  }[];
  return Object.fromEntries(rows.map((row) => [row.name, `${row.type} ${row.notnull} ${row.dflt_value} ${row.pk}`]));
}

function shape(): Record<string, Record<string, string>> {
  return Object.fromEntries(names("table").map((table) => [table, columns(table)]));
}

// Everything a migration could change: the schema text, the version and every row.
function dump(): string {
  const inspect = transport.inspect();
  const schema = inspect.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY type, name").all();
  const rows = names("table").map((table) => inspect.prepare(`SELECT * FROM ${table} ORDER BY rowid`).all());
  return JSON.stringify({ version: version(), schema, rows });
}

function rows(sql: string, ...params: unknown[]): unknown[] {
  return transport.inspect().prepare(sql).all(...params);
}

describe("a new database", () => {
  it("ends at version 24 with every table and index, and the role column last", async () => {
    await openAndMigrate();
    expect(version()).toBe(24);
    expect(names("table")).toEqual(TABLES);
    expect(names("index")).toEqual(INDEXES);
    expect(Object.keys(columns("workspaces")).at(-1)).toBe("role");
    expect(rows("SELECT * FROM pending_changes")).toEqual([]);
  });

  it("changes nothing when migrated a second time", async () => {
    await openAndMigrate();
    const first = dump();
    await openAndMigrate();
    expect(dump()).toBe(first);
  });
});

describe("older databases", () => {
  let fresh: Record<string, Record<string, string>>;

  beforeEach(async () => {
    await openAndMigrate();
    fresh = shape();
    transport.dispose();
    transport = new SqliteTransport();
    setShellBridge(transport);
  });

  it.each([11, 16, 18, 21, 22, 23])("version %i ends with the same tables and columns as a new database", async (from) => {
    transport.prepareFile(databaseAt(from));
    await openAndMigrate();
    expect(version()).toBe(24);
    expect(shape()).toEqual(fresh);
    expect(names("index")).toEqual(INDEXES);
    const first = dump();
    await openAndMigrate();
    expect(dump()).toBe(first);
  });

  it("version 11: renames messages, fills each block's workspace from its note and recounts the notes", async () => {
    transport.prepareFile(`${databaseAt(11)}
      INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, messageCount) VALUES ('c1', 'w1', 'a', 1, 5, 9);
      INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, messageCount) VALUES ('c2', 'w1', 'b', 1, 5, 9);
      INSERT INTO messages (id, chatId, text, role, timestamp) VALUES ('m1', 'c1', 'old', 'user', 10);
      INSERT INTO messages (id, chatId, text, role, timestamp) VALUES ('m2', 'c1', 'new', 'assistant', 20);
      INSERT INTO messages (id, chatId, text, role, timestamp, deletedAt) VALUES ('m3', 'c1', 'gone', 'user', 30, 31);
      INSERT INTO messages (id, chatId, text, role, timestamp) VALUES ('orphan', 'nowhere', 'x', 'user', 1);`);
    await openAndMigrate();
    expect(names("table")).not.toContain("messages");
    expect(rows("SELECT id, workspaceId FROM block_index ORDER BY id")).toEqual([
      { id: "m1", workspaceId: "w1" },
      { id: "m2", workspaceId: "w1" },
      { id: "m3", workspaceId: "w1" },
      { id: "orphan", workspaceId: "" },
    ]);
    expect(rows("SELECT name, tbl_name FROM sqlite_master WHERE name = 'idx_messages_chat_timestamp'")).toEqual([
      { name: "idx_messages_chat_timestamp", tbl_name: "block_index" },
    ]);
    expect(rows("SELECT id, messageCount, lastMessageText, lastMessageTimestamp, updatedAt FROM chats ORDER BY id")).toEqual([
      { id: "c1", messageCount: 2, lastMessageText: "new", lastMessageTimestamp: 20, updatedAt: 20 },
      { id: "c2", messageCount: 0, lastMessageText: null, lastMessageTimestamp: null, updatedAt: 5 },
    ]);
  });

  it("version 16: a provider that went through the server keeps doing so", async () => {
    transport.prepareFile(`${databaseAt(16)}
      INSERT INTO llm_providers (id, provider, name, viaServer, createdAt, updatedAt) VALUES ('p1', 'openai', 'A', 1, 1, 1);
      INSERT INTO llm_providers (id, provider, name, viaServer, createdAt, updatedAt) VALUES ('p2', 'openai', 'B', 0, 1, 1);`);
    await openAndMigrate();
    expect(rows("SELECT id, transport, serverLinked FROM llm_providers ORDER BY id")).toEqual([
      { id: "p1", transport: "server", serverLinked: 1 },
      { id: "p2", transport: "direct", serverLinked: 0 },
    ]);
  });

  it("version 21: blocks waiting on or failed by the AI get run records, read ones do not", async () => {
    transport.prepareFile(`${databaseAt(21)}
      INSERT INTO messages (id, chatId, text, role, timestamp, status) VALUES ('u', 'c', 'x', 'user', 10, 'unread');
      INSERT INTO messages (id, chatId, text, role, timestamp, updatedAt, status) VALUES ('f', 'c', 'x', 'user', 10, 15, 'failed');
      INSERT INTO messages (id, chatId, text, role, timestamp, status) VALUES ('n', 'c', 'x', 'user', 12, 'no_reply');
      INSERT INTO messages (id, chatId, text, role, timestamp, status) VALUES ('r', 'c', 'x', 'user', 10, 'read');`);
    await openAndMigrate();
    expect(rows("SELECT * FROM ai_runs ORDER BY id")).toEqual([
      { id: "legacy-f", chatId: "c", triggerBlockId: "f", status: "failed", startedAt: 15, finishedAt: 15, error: null },
      { id: "legacy-n", chatId: "c", triggerBlockId: "n", status: "no_reply", startedAt: 12, finishedAt: 12, error: null },
      { id: "legacy-u", chatId: "c", triggerBlockId: "u", status: "unread", startedAt: 10, finishedAt: null, error: null },
    ]);
  });

  it("leaves the starting version whole when a statement fails in the middle, and succeeds on the next start", async () => {
    transport.prepareFile(`${databaseAt(16)}
      INSERT INTO messages (id, chatId, text, role, timestamp) VALUES ('m1', 'c1', 'x', 'user', 10);
      INSERT INTO llm_providers (id, provider, name, viaServer, createdAt, updatedAt) VALUES ('p1', 'openai', 'A', 1, 1, 1);
      CREATE TRIGGER refuse_provider_update BEFORE UPDATE ON llm_providers BEGIN SELECT RAISE(ABORT, 'provider rows are frozen'); END;`);
    const before = dump();
    await expect(openAndMigrate()).rejects.toBe("provider rows are frozen");
    expect(dump()).toBe(before);
    expect(version()).toBe(16);
    transport.prepareFile("DROP TRIGGER refuse_provider_update;");
    await openAndMigrate();
    expect(version()).toBe(24);
  });
});

describe("current and newer databases", () => {
  it("replaces a journal of the old shape and keeps the document snapshots", async () => {
    await openAndMigrate();
    transport.prepareFile(`
      DROP TABLE crdt_updates;
      CREATE TABLE crdt_updates (id TEXT PRIMARY KEY, chatId TEXT NOT NULL, body TEXT);
      INSERT INTO crdt_updates VALUES ('u1', 'c1', 'old');
      INSERT INTO crdt_docs (chatId, snapshot, stateVector, updatedAt) VALUES ('c1', x'01', x'02', 5);`);
    await openAndMigrate();
    expect(Object.keys(columns("crdt_updates"))).toEqual(["id", "chatId", "seq", "payload", "createdAt", "origin"]);
    expect(rows("SELECT count(*) AS n FROM crdt_updates")).toEqual([{ n: 0 }]);
    expect(rows("SELECT chatId FROM crdt_docs")).toEqual([{ chatId: "c1" }]);
  });

  it("uses a version 30 database unchanged but for the document tables", async () => {
    transport.prepareFile("CREATE TABLE future_things (id TEXT); PRAGMA user_version = 30;");
    await openAndMigrate();
    expect(version()).toBe(30);
    expect(names("table")).toEqual(["crdt_docs", "crdt_updates", "future_things"]);
  });
});
