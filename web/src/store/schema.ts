// The local database's schema at its current version. Older files are
// brought here by the migration; see migrate.ts.

export const SUPPORTED_SCHEMA_VERSION = 24;

const WORKSPACES = `CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  createdAt INTEGER NOT NULL,
  updatedAt INTEGER NOT NULL,
  syncStatus TEXT DEFAULT 'synced',
  serverUpdatedAt INTEGER,
  deletedAt INTEGER,
  userId TEXT,
  ownerId TEXT,
  kind TEXT NOT NULL DEFAULT 'personal',
  serverRev INTEGER,
  lastServerSnapshot TEXT,
  dirtyFields TEXT NOT NULL DEFAULT '',
  noAccessAt INTEGER
);`;

const CHATS = `CREATE TABLE IF NOT EXISTS chats (
  id TEXT PRIMARY KEY,
  workspaceId TEXT NOT NULL,
  parentId TEXT,
  sortOrder INTEGER,
  title TEXT NOT NULL,
  description TEXT,
  replyMode TEXT DEFAULT 'smart',
  createdAt INTEGER NOT NULL,
  updatedAt INTEGER NOT NULL,
  lastMessageText TEXT,
  lastMessageTimestamp INTEGER,
  messageCount INTEGER NOT NULL DEFAULT 0,
  summary TEXT,
  summaryUpdatedAt INTEGER,
  summaryEditedByUser INTEGER NOT NULL DEFAULT 0,
  messageCountSinceSummary INTEGER NOT NULL DEFAULT 0,
  syncStatus TEXT DEFAULT 'synced',
  serverUpdatedAt INTEGER,
  deletedAt INTEGER,
  serverRev INTEGER,
  lastServerSnapshot TEXT,
  dirtyFields TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_chats_workspace ON chats (workspaceId);
CREATE INDEX IF NOT EXISTS idx_chats_updated ON chats (updatedAt DESC);
CREATE INDEX IF NOT EXISTS idx_chats_parent ON chats (parentId);`;

// The index keeps the name it had when the table was called `messages`.
const BLOCK_INDEX = `CREATE TABLE IF NOT EXISTS block_index (
  id TEXT PRIMARY KEY,
  chatId TEXT NOT NULL,
  workspaceId TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  segments TEXT,
  role TEXT NOT NULL CHECK(role IN ('user', 'assistant')),
  timestamp INTEGER NOT NULL,
  updatedAt INTEGER,
  editedAt INTEGER,
  status TEXT DEFAULT 'read',
  syncStatus TEXT DEFAULT 'synced',
  serverUpdatedAt INTEGER,
  deletedAt INTEGER,
  serverRev INTEGER,
  lastServerSnapshot TEXT,
  dirtyFields TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_messages_chat_timestamp ON block_index (chatId, timestamp DESC);`;

const AUDIO_RECORDS = `CREATE TABLE IF NOT EXISTS audio_records (
  id TEXT PRIMARY KEY,
  uri TEXT NOT NULL,
  duration REAL NOT NULL,
  transcript TEXT,
  transcriptStatus TEXT NOT NULL DEFAULT 'none',
  createdAt INTEGER NOT NULL,
  ossKey TEXT,
  syncStatus TEXT DEFAULT 'synced',
  serverUpdatedAt INTEGER,
  blobSha256 TEXT,
  contentType TEXT,
  sizeBytes INTEGER,
  workspaceId TEXT NOT NULL DEFAULT '',
  serverRev INTEGER,
  lastServerSnapshot TEXT,
  dirtyFields TEXT NOT NULL DEFAULT ''
);`;

const LLM_PROVIDERS = `CREATE TABLE IF NOT EXISTS llm_providers (
  id TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  name TEXT NOT NULL,
  apiKey TEXT NOT NULL DEFAULT '',
  baseUrl TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  isActive INTEGER NOT NULL DEFAULT 0,
  viaServer INTEGER NOT NULL DEFAULT 0,
  transport TEXT NOT NULL DEFAULT 'direct',
  serverLinked INTEGER NOT NULL DEFAULT 0,
  createdAt INTEGER NOT NULL,
  updatedAt INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_llm_providers_active ON llm_providers (isActive);`;

const LLM_SETTINGS = `CREATE TABLE IF NOT EXISTS llm_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);`;

const LLM_TASKS = `CREATE TABLE IF NOT EXISTS llm_tasks (
  id TEXT PRIMARY KEY,
  chatId TEXT NOT NULL,
  messageIds TEXT NOT NULL,
  type TEXT NOT NULL,
  status TEXT NOT NULL,
  partialText TEXT,
  retryCount INTEGER NOT NULL DEFAULT 0,
  createdAt INTEGER NOT NULL,
  updatedAt INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_llm_tasks_chat ON llm_tasks (chatId);
CREATE INDEX IF NOT EXISTS idx_llm_tasks_status ON llm_tasks (status);`;

const SYNC_STATE = `CREATE TABLE IF NOT EXISTS sync_state (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);`;

const PENDING_CHANGES = `CREATE TABLE IF NOT EXISTS pending_changes (
  id TEXT PRIMARY KEY,
  entityType TEXT NOT NULL,
  entityId TEXT NOT NULL,
  operation TEXT NOT NULL,
  payload TEXT,
  retryCount INTEGER NOT NULL DEFAULT 0,
  createdAt INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pending_changes_created ON pending_changes (createdAt);`;

/** The entity outbox with its indexes; at most one waiting (not quarantined) row per entity. */
export const SYNC_OUTBOX_V2 = `CREATE TABLE IF NOT EXISTS sync_outbox_v2 (
  changeId TEXT PRIMARY KEY,
  entityType TEXT NOT NULL,
  entityId TEXT NOT NULL,
  operation TEXT NOT NULL,
  baseRev INTEGER NOT NULL DEFAULT 0,
  retryCount INTEGER NOT NULL DEFAULT 0,
  quarantined INTEGER NOT NULL DEFAULT 0,
  noAccess INTEGER NOT NULL DEFAULT 0,
  lastError TEXT,
  createdAt INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_outbox_v2_pending ON sync_outbox_v2 (quarantined, retryCount, createdAt);
CREATE UNIQUE INDEX IF NOT EXISTS uq_outbox_v2_entity ON sync_outbox_v2 (entityType, entityId) WHERE quarantined = 0;`;

export const LOCAL_CONFLICTS_V2 = `CREATE TABLE IF NOT EXISTS local_conflicts_v2 (
  id TEXT PRIMARY KEY,
  workspaceId TEXT NOT NULL,
  entityType TEXT NOT NULL,
  entityId TEXT NOT NULL,
  field TEXT NOT NULL,
  baseValue TEXT,
  mineValue TEXT,
  theirsValue TEXT,
  resolution TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  createdAt INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_local_conflicts_open ON local_conflicts_v2 (status);`;

export const UNKNOWN_ENTITIES = `CREATE TABLE IF NOT EXISTS unknown_entities (
  entityType TEXT NOT NULL,
  entityId TEXT NOT NULL,
  workspaceId TEXT NOT NULL,
  rev INTEGER NOT NULL DEFAULT 0,
  payload TEXT NOT NULL,
  updatedAt INTEGER NOT NULL,
  PRIMARY KEY (entityType, entityId)
);
CREATE INDEX IF NOT EXISTS idx_unknown_entities_workspace ON unknown_entities (workspaceId);`;

export const AI_RUNS = `CREATE TABLE IF NOT EXISTS ai_runs (
  id TEXT PRIMARY KEY,
  chatId TEXT NOT NULL,
  triggerBlockId TEXT NOT NULL,
  status TEXT NOT NULL,
  startedAt INTEGER NOT NULL,
  finishedAt INTEGER,
  error TEXT
);
CREATE INDEX IF NOT EXISTS idx_ai_runs_chat ON ai_runs (chatId, startedAt DESC);
CREATE INDEX IF NOT EXISTS idx_ai_runs_trigger ON ai_runs (chatId, triggerBlockId, startedAt DESC);`;

/** Creates every table but the two CRDT ones, then marks the file as the current version. */
export const SCHEMA_SCRIPT = [
  WORKSPACES,
  CHATS,
  BLOCK_INDEX,
  AUDIO_RECORDS,
  LLM_PROVIDERS,
  LLM_SETTINGS,
  LLM_TASKS,
  SYNC_STATE,
  PENDING_CHANGES,
  SYNC_OUTBOX_V2,
  LOCAL_CONFLICTS_V2,
  UNKNOWN_ENTITIES,
  AI_RUNS,
  `PRAGMA user_version = ${SUPPORTED_SCHEMA_VERSION};`,
].join("\n");

/** The two tables of the note documents' stored state, in their current shape. */
export const CRDT_TABLES = `CREATE TABLE IF NOT EXISTS crdt_docs (
  chatId TEXT PRIMARY KEY,
  snapshot BLOB NOT NULL,
  stateVector BLOB NOT NULL,
  lastSeq INTEGER NOT NULL DEFAULT 0,
  updatedAt INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS crdt_updates (
  id TEXT PRIMARY KEY,
  chatId TEXT NOT NULL,
  seq INTEGER,
  payload BLOB NOT NULL,
  createdAt INTEGER NOT NULL,
  origin TEXT
);
CREATE INDEX IF NOT EXISTS idx_crdt_updates_pending ON crdt_updates (chatId, seq, createdAt);`;
