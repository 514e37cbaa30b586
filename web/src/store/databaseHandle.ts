// The shape of the page's way to the database. Every store, document and
// sync module talks to SQLite through this interface only.

/** A positional parameter of a statement. `undefined` is sent as null. */
export type SqlParam = null | undefined | boolean | number | bigint | string | Uint8Array;

/**
 * A result row: one key per column name. BLOB values arrive as
 * `{ $blob: number[] }`; readers of BLOB columns turn them into bytes.
 */
export type SqlRow = Record<string, unknown>;

export interface DatabaseHandle {
  /** Runs one or more statements as a batch; parameters are not allowed. */
  execAsync(sql: string): Promise<void>;
  /** Runs exactly one statement that returns no rows. */
  runAsync(sql: string, params?: readonly SqlParam[]): Promise<void>;
  /** Runs one query and answers all its rows. */
  getAllAsync<T = SqlRow>(sql: string, params?: readonly SqlParam[]): Promise<T[]>;
  /** Runs one query and answers its first row, or null. */
  getFirstAsync<T = SqlRow>(sql: string, params?: readonly SqlParam[]): Promise<T | null>;
  /**
   * Runs `body` inside a transaction and answers its result; commits when it
   * resolves, rolls back and rejects with its error when it (or the commit)
   * fails.
   *
   * Statements of the body MUST go through the handle the body is given:
   * while the transaction is open, calls made through any other handle wait
   * until it has ended, so that their writes can never be rolled back with
   * it. A body that awaits such a call would wait on itself: after a few idle
   * seconds the transaction is rolled back and ended, the waiting calls run,
   * and the body's later calls and this promise reject with a
   * `StorageQueueError` ("TRANSACTION_STALLED").
   *
   * Calling `withTransactionAsync` on the body's handle nests: the inner body
   * runs inside a savepoint of the outer transaction, so its failure undoes
   * only its own writes (and rejects), while its success joins the outer
   * transaction's fate.
   */
  withTransactionAsync<T>(body: (tx: DatabaseHandle) => Promise<T>): Promise<T>;
}
