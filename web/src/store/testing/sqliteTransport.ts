// A page bridge for tests that answers the desktop program's database
// commands (`db_info`, `db_open`, `db_exec`, `db_tx`) on a real SQLite file
// (and `app_platform` as the desktop program does)
// through better-sqlite3, with the same value encoding, answers and error
// texts as the native side. Arguments and answers travel through JSON as
// they do across the real bridge, so an encoding fault of the page shows up
// here too. Node only.

import Database from "better-sqlite3";
import { errorText } from "../../lib/errorText";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface TransportCall {
  cmd: string;
  args: Record<string, unknown>;
}

interface Fault {
  matches: (call: TransportCall) => boolean;
  message: string;
  remaining: number;
}

type Connection = Database.Database;
type BoundValue = null | bigint | number | string | Buffer;

const NOT_OPEN = "数据库尚未打开";
const RETURNED_RESULTS = "Execute returned results - did you mean to call query?";
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

function bridgeError(message: string): Error {
  return new Error(message);
}

// A JSON number "written as an integer": JavaScript writes an integral
// number without a fraction or exponent below 1e21.
function isWrittenAsInteger(value: number): boolean {
  return Number.isInteger(value) && Math.abs(value) < 1e21;
}

function toBoundValue(value: unknown): BoundValue {
  if (value === null) return null;
  if (typeof value === "boolean") return value ? 1n : 0n;
  if (typeof value === "number") {
    if (isWrittenAsInteger(value)) {
      // The program reads the digits the page wrote, not the double's exact
      // value: -2^63 arrives as -9223372036854776000, beyond 64 bits.
      const integer = BigInt(String(value));
      if (integer >= INT64_MIN && integer <= INT64_MAX) return integer;
    }
    return value;
  }
  if (typeof value === "string") return value;
  if (Array.isArray(value)) {
    const bytes = value.map((element) => {
      if (typeof element !== "number" || !isWrittenAsInteger(element) || element < 0 || element > 255) {
        throw bridgeError("blob 元素必须是 0-255 的整数");
      }
      return element;
    });
    return Buffer.from(bytes);
  }
  if (typeof value === "object" && typeof (value as { $bigint?: unknown }).$bigint === "string") {
    const text = (value as { $bigint: string }).$bigint;
    if (!/^[+-]?[0-9]+$/.test(text)) throw bridgeError(`非法的 bigint: ${text}`);
    const integer = BigInt(text);
    if (integer < INT64_MIN || integer > INT64_MAX) throw bridgeError(`非法的 bigint: ${text}`);
    return integer;
  }
  throw bridgeError("不支持的参数对象");
}

function toJsonValue(value: unknown): unknown {
  if (value === null || value === undefined) return null;
  if (typeof value === "bigint") return Number(value);
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (Buffer.isBuffer(value)) return { $blob: Array.from(value) };
  return value;
}

function compareBytes(a: string, b: string): number {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

// The program prepares what follows the first statement, so a faulty rest
// fails with its own error rather than as a second statement. better-sqlite3
// does not give that rest: the first prefix up to a ";" that prepares alone
// is the first statement.
function restAfterFirstStatement(connection: Connection, sql: string): string {
  for (let end = sql.indexOf(";"); end >= 0; end = sql.indexOf(";", end + 1)) {
    try {
      connection.prepare(sql.slice(0, end + 1));
      return sql.slice(end + 1);
    } catch {
      // the ";" is inside the first statement
    }
  }
  return "";
}

function prepareSingle(connection: Connection, sql: string): Database.Statement {
  // The program refuses text after a NUL as a second statement.
  if (sql.includes("\0")) throw bridgeError("Multiple statements provided");
  try {
    return connection.prepare(sql);
  } catch (error) {
    const message = errorText(error);
    if (message.includes("contains no statements")) throw bridgeError("SQL is empty or comment only");
    if (!message.includes("more than one statement")) throw error;
  }
  try {
    connection.prepare(restAfterFirstStatement(connection, sql));
  } catch (error) {
    if (!/more than one statement|contains no statements/.test(errorText(error))) throw error;
  }
  throw bridgeError("Multiple statements provided");
}

// better-sqlite3 does not expose the parameter count: find the smallest
// number of values the statement accepts.
function parameterCount(connection: Connection, sql: string): number {
  for (let count = 0; count < 1000; count++) {
    try {
      connection.prepare(sql).bind(...new Array<null>(count).fill(null));
      return count;
    } catch {
      // too few: try one more
    }
  }
  return 1000;
}

// better-sqlite3 binds numbered parameters (?1, ?2) by name only.
const NUMBERED_PARAMETER = /\?[0-9]/;

function bindChecked(connection: Connection, sql: string, statement: Database.Statement, values: BoundValue[]): void {
  try {
    if (NUMBERED_PARAMETER.test(sql)) {
      statement.bind(Object.fromEntries(values.map((value, index) => [String(index + 1), value])));
    } else {
      statement.bind(...values);
    }
  } catch (error) {
    const message = errorText(error);
    if (!message.includes("parameter values")) throw error;
    const needed = parameterCount(connection, sql);
    const got = values.length < needed ? values.length : needed + 1;
    throw bridgeError(`Wrong number of parameters passed to query. Got ${got}, needed ${needed}`);
  }
}

function changesOf(connection: Connection): number {
  const row = connection.prepare("SELECT changes() AS n").get() as { n: number };
  return row.n;
}

function runMode(connection: Connection, sql: string, values: BoundValue[]): unknown {
  const statement = prepareSingle(connection, sql);
  bindChecked(connection, sql, statement, values);
  if (statement.reader) {
    if (!statement.readonly) throw bridgeError(RETURNED_RESULTS);
    if (statement.get() !== undefined) throw bridgeError(RETURNED_RESULTS);
  } else {
    statement.run();
  }
  return { changes: changesOf(connection) };
}

function queryMode(connection: Connection, sql: string, values: BoundValue[]): unknown {
  const statement = prepareSingle(connection, sql);
  bindChecked(connection, sql, statement, values);
  if (!statement.reader) {
    statement.run();
    return { rows: [] };
  }
  statement.safeIntegers(true).raw(true);
  const names = statement.columns().map((column) => column.name);
  // Keys in ascending byte order; of two columns with one name the later wins.
  const order = names.map((name, index) => ({ name, index })).sort((a, b) => compareBytes(a.name, b.name) || a.index - b.index);
  const rows = (statement.all() as unknown[][]).map((cells) => {
    const row: Record<string, unknown> = {};
    for (const { name, index } of order) row[name] = toJsonValue(cells[index]);
    return row;
  });
  return { rows };
}

export interface SqliteTransportOptions {
  /** The database file; by default a new file in a fresh temporary folder. */
  path?: string;
}

/**
 * The test transport. It is a page bridge: give it to `setShellBridge` (or
 * to a test page, `testing/testPage.ts`), inspect the file with `inspect`, set up
 * old databases with `prepareFile`, and make chosen calls fail with
 * `failWhen`. Call `dispose` at the end.
 */
export class SqliteTransport {
  readonly path: string;
  /** Every command received, in order. */
  readonly calls: TransportCall[] = [];
  /** The most commands ever in flight at once. */
  maxInFlight = 0;

  private inFlight = 0;
  private connection: Connection | null = null;
  private inspector: Connection | null = null;
  private readonly faults: Fault[] = [];
  private readonly folder: string | null;

  constructor(options: SqliteTransportOptions = {}) {
    if (options.path) {
      this.path = options.path;
      this.folder = null;
    } else {
      this.folder = mkdtempSync(join(tmpdir(), "tarnwick-store-"));
      this.path = join(this.folder, "tarnwick.sqlite");
    }
  }

  /** The page bridge's `invoke`. Answers in a later task, as the real bridge does; rejects with an error text. */
  invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    const call: TransportCall = { cmd, args: JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown> };
    this.calls.push(call);
    this.inFlight++;
    this.maxInFlight = Math.max(this.maxInFlight, this.inFlight);
    return new Promise((resolve, reject) => {
      setImmediate(() => {
        this.inFlight--;
        try {
          const answer = this.answer(call);
          resolve(JSON.parse(JSON.stringify(answer ?? null)));
        } catch (error) {
          reject(errorText(error));
        }
      });
    });
  };

  /** The bridge's `listen`: the database commands emit no events. */
  listen = async (): Promise<() => void> => () => undefined;

  /** Makes the next `times` calls that match fail with `message` before touching the database. */
  failWhen(matches: (call: TransportCall) => boolean, message: string, times = 1): void {
    this.faults.push({ matches, message, remaining: times });
  }

  /** Runs SQL directly on the file before the page opens it (for example to build an old database). */
  prepareFile(sql: string): void {
    const connection = new Database(this.path);
    try {
      connection.exec(sql);
    } finally {
      connection.close();
    }
  }

  /** A second connection to the file for checks; it sees only committed data. */
  inspect(): Connection {
    if (!this.inspector) this.inspector = new Database(this.path, { readonly: true, fileMustExist: true });
    return this.inspector;
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): TransportCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  /** The SQL text of every `db_exec` call, in order. */
  statements(): string[] {
    return this.callsOf("db_exec").map((call) => String(call.args.sql));
  }

  dispose(): void {
    this.inspector?.close();
    this.connection?.close();
    this.inspector = null;
    this.connection = null;
    if (this.folder) rmSync(this.folder, { recursive: true, force: true });
  }

  private fileInfo(): { path: string; sizeBytes: number } {
    let sizeBytes = 0;
    try {
      sizeBytes = statSync(this.path).size;
    } catch {
      sizeBytes = 0;
    }
    return { path: this.path, sizeBytes };
  }

  private answer(call: TransportCall): unknown {
    const fault = this.faults.find((candidate) => candidate.remaining > 0 && candidate.matches(call));
    if (fault) {
      fault.remaining--;
      throw bridgeError(fault.message);
    }
    switch (call.cmd) {
      case "db_info":
        return this.fileInfo();
      case "db_open": {
        const next = new Database(this.path);
        next.exec("PRAGMA synchronous = NORMAL;");
        this.connection?.close();
        this.connection = next;
        return this.fileInfo();
      }
      case "db_exec":
        return this.exec(call.args);
      case "db_tx":
        return this.tx(call.args);
      case "app_platform":
        return "desktop";
      default:
        throw bridgeError(`unknown command ${call.cmd}`);
    }
  }

  private open(): Connection {
    if (!this.connection) throw bridgeError(NOT_OPEN);
    return this.connection;
  }

  private exec(args: Record<string, unknown>): unknown {
    const params = Array.isArray(args.params) ? args.params : [];
    const values = params.map(toBoundValue);
    const connection = this.open();
    const sql = String(args.sql ?? "");
    switch (args.mode) {
      case "run":
        return runMode(connection, sql, values);
      case "query":
        return queryMode(connection, sql, values);
      case "batch":
        if (sql.includes("\0")) throw bridgeError("SQL 含有 NUL 字符");
        connection.exec(sql);
        return { changes: 0 };
      default:
        throw bridgeError(`未知的执行模式: ${String(args.mode)}`);
    }
  }

  private tx(args: Record<string, unknown>): null {
    const statements: Record<string, string> = { begin: "BEGIN", commit: "COMMIT", rollback: "ROLLBACK" };
    const op = String(args.op);
    const statement = Object.hasOwn(statements, op) ? statements[op] : undefined;
    if (!statement) throw bridgeError(`未知的事务操作: ${op}`);
    this.open().exec(statement);
    return null;
  }
}
