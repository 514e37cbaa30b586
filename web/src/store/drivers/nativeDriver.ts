// The store's only driver in the desktop edition: the desktop program's
// `db_` commands, reached through the page bridge.

import { invoke } from "../../lib/shellBridge";
import type { DatabaseHandle, SqlParam, SqlRow } from "../databaseHandle";
import { formatStorageUsage, NATIVE_STORAGE_LABEL, type StorageDescription } from "../storageDescription";
import { StorageQueue, type TransactionScope, type TransactionSteps } from "../storageQueue";
import { toBridgeParams } from "./bridgeValues";

interface DbFileInfo {
  path: string;
  sizeBytes: number;
}

type ExecMode = "run" | "batch" | "query";

// One per page: every handle shares it.
const pageQueue = new StorageQueue();
let savepointCounter = 0;

function dbExec(mode: ExecMode, sql: string, params?: readonly SqlParam[]): Promise<{ rows?: SqlRow[] }> {
  return invoke<{ rows?: SqlRow[] }>("db_exec", { mode, sql, params: toBridgeParams(params) });
}

function dbTx(op: "begin" | "commit" | "rollback"): Promise<unknown> {
  return invoke("db_tx", { op });
}

const topLevelSteps: TransactionSteps = {
  begin: () => dbTx("begin"),
  commit: () => dbTx("commit"),
  rollback: () => dbTx("rollback"),
};

function savepointSteps(): TransactionSteps {
  const name = `tk_savepoint_${++savepointCounter}`;
  return {
    begin: () => dbExec("run", `SAVEPOINT ${name}`),
    commit: () => dbExec("run", `RELEASE SAVEPOINT ${name}`),
    rollback: async () => {
      try {
        await dbExec("run", `ROLLBACK TO SAVEPOINT ${name}`);
      } finally {
        await dbExec("run", `RELEASE SAVEPOINT ${name}`);
      }
    },
  };
}

class NativeHandle implements DatabaseHandle {
  constructor(
    private readonly queue: StorageQueue,
    private readonly scope: TransactionScope | null,
  ) {}

  async execAsync(sql: string): Promise<void> {
    await this.queue.call(this.scope, () => dbExec("batch", sql));
  }

  async runAsync(sql: string, params?: readonly SqlParam[]): Promise<void> {
    await this.queue.call(this.scope, () => dbExec("run", sql, params));
  }

  async getAllAsync<T = SqlRow>(sql: string, params?: readonly SqlParam[]): Promise<T[]> {
    const answer = await this.queue.call(this.scope, () => dbExec("query", sql, params));
    return (answer?.rows ?? []) as T[];
  }

  async getFirstAsync<T = SqlRow>(sql: string, params?: readonly SqlParam[]): Promise<T | null> {
    const rows = await this.getAllAsync<T>(sql, params);
    return rows[0] ?? null;
  }

  withTransactionAsync<T>(body: (tx: DatabaseHandle) => Promise<T>): Promise<T> {
    const steps = this.scope === null ? topLevelSteps : savepointSteps();
    return this.queue.transaction(this.scope, steps, (scope) => body(new NativeHandle(this.queue, scope)));
  }
}

export const NativeDriver = {
  /** Opens the database file (`db_open`) and answers a handle on the page's queues; rejects with the command's error. */
  async createDb(): Promise<DatabaseHandle> {
    await invoke<DbFileInfo>("db_open");
    return new NativeHandle(pageQueue, null);
  },

  /** Describes the database file (`db_info`) without opening it. */
  async describe(): Promise<StorageDescription> {
    const info = await invoke<DbFileInfo>("db_info");
    return { kind: "native", label: NATIVE_STORAGE_LABEL, path: info.path, usage: formatStorageUsage(info.sizeBytes) };
  },
};
