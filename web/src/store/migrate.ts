// Brings a freshly opened database to the current schema version. Runs once
// per opening, before anything else uses the handle; the whole climb from
// the file's version is one transaction, so a failure leaves the file as it
// was.

import type { DatabaseHandle } from "./databaseHandle";
import {
  AI_RUNS,
  CRDT_TABLES,
  LOCAL_CONFLICTS_V2,
  SCHEMA_SCRIPT,
  SUPPORTED_SCHEMA_VERSION,
  SYNC_OUTBOX_V2,
  UNKNOWN_ENTITIES,
} from "./schema";

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

function checkIdentifier(name: string): string {
  if (!IDENTIFIER.test(name)) throw new RangeError(`not a plain SQL identifier: ${name}`);
  return name;
}

async function tableExists(db: DatabaseHandle, table: string): Promise<boolean> {
  const row = await db.getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?", [table]);
  return Number(row?.n ?? 0) > 0;
}

/**
 * Adds `column` with the SQL type and constraints `definition` to `table`
 * unless the table has it already. Names and definitions are constants of
 * the schema, never outside input.
 */
export async function addColumnIfMissing(db: DatabaseHandle, table: string, column: string, definition: string): Promise<void> {
  const row = await db.getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM pragma_table_info(?) WHERE name = ?", [table, column]);
  if (Number(row?.n ?? 0) > 0) return;
  await db.execAsync(`ALTER TABLE ${checkIdentifier(table)} ADD COLUMN ${checkIdentifier(column)} ${definition}`);
}

async function addColumns(db: DatabaseHandle, table: string, columns: ReadonlyArray<readonly [string, string]>): Promise<void> {
  for (const [column, definition] of columns) await addColumnIfMissing(db, table, column, definition);
}

// What the start of a migration needs to know, in one read (it runs at
// every start, while the page is busy with its first render): the version,
// and the note documents' tables with their columns and index.
const SCHEMA_PROBE = `SELECT 'version' AS tableName, user_version AS name FROM pragma_user_version
  UNION ALL
  SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p
    WHERE m.type = 'table' AND m.name IN ('crdt_docs', 'crdt_updates')
  UNION ALL
  SELECT 'index', name FROM sqlite_master WHERE type = 'index' AND name = 'idx_crdt_updates_pending'`;

type ProbeRow = { tableName: string; name: unknown };

function readVersion(probe: readonly ProbeRow[]): number {
  const found = Number(probe.find((row) => row.tableName === "version")?.name ?? 0);
  return Number.isFinite(found) ? found : 0;
}

async function ensureCrdtTablesFrom(db: DatabaseHandle, probe: readonly ProbeRow[]): Promise<void> {
  const has = (table: string, column: string) => probe.some((row) => row.tableName === table && row.name === column);
  const complete =
    has("crdt_docs", "lastSeq") && has("crdt_updates", "payload") && has("crdt_updates", "origin") && has("index", "idx_crdt_updates_pending");
  if (complete) return;
  if (probe.some((row) => row.tableName === "crdt_updates") && !has("crdt_updates", "payload")) {
    await db.execAsync("DROP TABLE crdt_updates");
  }
  await db.execAsync(CRDT_TABLES);
  await addColumnIfMissing(db, "crdt_docs", "lastSeq", "INTEGER NOT NULL DEFAULT 0");
  await addColumnIfMissing(db, "crdt_updates", "origin", "TEXT");
}

/**
 * Makes sure the note documents' tables exist in their current shape. A
 * journal of the older shape (no `payload`) cannot be read and is dropped.
 */
export async function ensureCrdtTables(db: DatabaseHandle): Promise<void> {
  await ensureCrdtTablesFrom(db, await db.getAllAsync<ProbeRow>(SCHEMA_PROBE));
}

const SYNC_COLUMNS = [
  ["serverRev", "INTEGER"],
  ["lastServerSnapshot", "TEXT"],
  ["dirtyFields", "TEXT NOT NULL DEFAULT ''"],
] as const;

const NEWEST_LIVE_BLOCK = `FROM block_index b WHERE b.chatId = chats.id AND b.deletedAt IS NULL ORDER BY b.timestamp DESC, b.id DESC LIMIT 1`;

interface MigrationStep {
  version: number;
  run(db: DatabaseHandle): Promise<void>;
}

const MIGRATION_STEPS: readonly MigrationStep[] = [
  {
    version: 12,
    async run(db) {
      await addColumns(db, "workspaces", [["ownerId", "TEXT"], ["kind", "TEXT NOT NULL DEFAULT 'personal'"], ...SYNC_COLUMNS]);
      await addColumns(db, "chats", SYNC_COLUMNS);
      await addColumns(db, "block_index", [["workspaceId", "TEXT NOT NULL DEFAULT ''"], ["updatedAt", "INTEGER"], ...SYNC_COLUMNS]);
      await db.execAsync(SYNC_OUTBOX_V2);
      await db.execAsync(LOCAL_CONFLICTS_V2);
      await db.runAsync(
        `UPDATE block_index SET workspaceId = (SELECT c.workspaceId FROM chats c WHERE c.id = block_index.chatId)
          WHERE (workspaceId IS NULL OR workspaceId = '')
            AND EXISTS (SELECT 1 FROM chats c WHERE c.id = block_index.chatId AND c.workspaceId IS NOT NULL)`,
      );
    },
  },
  {
    version: 13,
    async run(db) {
      await addColumns(db, "audio_records", [
        ["blobSha256", "TEXT"],
        ["contentType", "TEXT"],
        ["sizeBytes", "INTEGER"],
        ["workspaceId", "TEXT NOT NULL DEFAULT ''"],
        ...SYNC_COLUMNS,
      ]);
    },
  },
  {
    version: 14,
    async run(db) {
      await addColumnIfMissing(db, "workspaces", "noAccessAt", "INTEGER");
      await addColumnIfMissing(db, "sync_outbox_v2", "noAccess", "INTEGER NOT NULL DEFAULT 0");
    },
  },
  {
    version: 15,
    run: (db) => addColumnIfMissing(db, "sync_outbox_v2", "lastError", "TEXT"),
  },
  {
    version: 16,
    run: (db) => addColumnIfMissing(db, "llm_providers", "viaServer", "INTEGER NOT NULL DEFAULT 0"),
  },
  {
    version: 17,
    run: (db) =>
      db.runAsync(
        `UPDATE chats SET
           messageCount = (SELECT COUNT(*) FROM block_index b WHERE b.chatId = chats.id AND b.deletedAt IS NULL),
           lastMessageText = (SELECT b.text ${NEWEST_LIVE_BLOCK}),
           lastMessageTimestamp = (SELECT b.timestamp ${NEWEST_LIVE_BLOCK}),
           updatedAt = MAX(COALESCE(updatedAt, 0), COALESCE((SELECT b.timestamp ${NEWEST_LIVE_BLOCK}), 0))`,
      ),
  },
  {
    version: 18,
    run: ensureCrdtTables,
  },
  {
    version: 19,
    async run(db) {
      await addColumns(db, "llm_providers", [
        ["transport", "TEXT NOT NULL DEFAULT 'direct'"],
        ["serverLinked", "INTEGER NOT NULL DEFAULT 0"],
      ]);
      await db.runAsync(
        "UPDATE llm_providers SET transport = 'server', serverLinked = 1 WHERE viaServer = 1 AND transport = 'direct' AND serverLinked = 0",
      );
    },
  },
  {
    version: 20,
    run: (db) => addColumnIfMissing(db, "chats", "sortOrder", "INTEGER"),
  },
  {
    version: 21,
    run: (db) => db.execAsync(UNKNOWN_ENTITIES),
  },
  {
    version: 22,
    async run(db) {
      await db.execAsync(AI_RUNS);
      await db.runAsync(
        `INSERT OR IGNORE INTO ai_runs (id, chatId, triggerBlockId, status, startedAt, finishedAt)
         SELECT 'legacy-' || id, chatId, id, status, COALESCE(updatedAt, timestamp),
                CASE WHEN status IN ('read', 'no_reply', 'failed') THEN COALESCE(updatedAt, timestamp) END
           FROM block_index WHERE status IS NOT NULL AND status <> 'read'`,
      );
    },
  },
  {
    version: 23,
    run: (db) => addColumnIfMissing(db, "crdt_updates", "origin", "TEXT"),
  },
  {
    version: SUPPORTED_SCHEMA_VERSION,
    run: (db) => addColumnIfMissing(db, "workspaces", "role", "TEXT"),
  },
];

/**
 * Brings the database behind `db` to the current version. A file at the
 * current version or above (written by a newer edition) is used unchanged
 * but for the note documents' tables. Rejects with the failing statement's
 * error; the file's version and tables then stay as they were.
 */
export async function migrate(db: DatabaseHandle): Promise<void> {
  const probe = await db.getAllAsync<ProbeRow>(SCHEMA_PROBE);
  const start = readVersion(probe);
  if (start >= SUPPORTED_SCHEMA_VERSION) {
    await ensureCrdtTablesFrom(db, probe);
    return;
  }
  await db.withTransactionAsync(async (tx) => {
    if (start < 23 && (await tableExists(tx, "messages")) && !(await tableExists(tx, "block_index"))) {
      await tx.execAsync("ALTER TABLE messages RENAME TO block_index");
    }
    await tx.execAsync(SCHEMA_SCRIPT);
    for (const step of MIGRATION_STEPS) {
      if (start >= step.version) continue;
      await step.run(tx);
      await tx.execAsync(`PRAGMA user_version = ${step.version}`);
    }
  });
}
