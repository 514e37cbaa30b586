import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SqliteTransport } from "./sqliteTransport";

// The transport stands in for the native commands in every store test, so
// it must answer exactly as they do.

let transport: SqliteTransport;

beforeEach(async () => {
  transport = new SqliteTransport();
  await transport.invoke("db_open");
  await transport.invoke("db_exec", { mode: "batch", sql: "CREATE TABLE t (v)" });
});

afterEach(() => transport.dispose());

function exec(mode: string, sql: string, params?: unknown[]) {
  return transport.invoke("db_exec", { mode, sql, params });
}

describe("parameters", () => {
  it.each([
    { param: true, type: "integer", value: 1 },
    { param: 1.5, type: "real", value: 1.5 },
    { param: 7, type: "integer", value: 7 },
    { param: "text", type: "text", value: "text" },
    { param: null, type: "null", value: null },
    { param: { $bigint: "-9223372036854775808" }, type: "integer", value: -9223372036854775808 },
    { param: 2 ** 64 - 1, type: "real", value: 2 ** 64 },
    { param: [0, 255], type: "blob", value: { $blob: [0, 255] } },
    { param: [], type: "blob", value: { $blob: [] } },
  ])("binds $param as $type", async ({ param, type, value }) => {
    const answer = await exec("query", "SELECT typeof(?1) AS type, ?1 AS value", [param]);
    expect(answer).toEqual({ rows: [{ type, value }] });
  });

  it.each([
    { param: { $bigint: "9223372036854775808" }, error: "非法的 bigint: 9223372036854775808" },
    { param: { $bigint: "-" }, error: "非法的 bigint: -" },
    { param: { $bigint: 5 }, error: "不支持的参数对象" },
    { param: {}, error: "不支持的参数对象" },
    { param: [256], error: "blob 元素必须是 0-255 的整数" },
    { param: [-1], error: "blob 元素必须是 0-255 的整数" },
    { param: [1.5], error: "blob 元素必须是 0-255 的整数" },
  ])("refuses $param", async ({ param, error }) => {
    await expect(exec("query", "SELECT ?", [param])).rejects.toBe(error);
  });
});

describe("modes", () => {
  it("orders row keys by name and keeps the later of two equal names", async () => {
    const answer = (await exec("query", "SELECT 1 AS b, 2 AS a, 3 AS a")) as { rows: Record<string, unknown>[] };
    expect(Object.keys(answer.rows[0])).toEqual(["a", "b"]);
    expect(answer.rows[0]).toEqual({ a: 3, b: 1 });
  });

  it.each([
    { mode: "run", sql: "SELECT 1", error: "Execute returned results - did you mean to call query?" },
    { mode: "run", sql: "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", error: "Multiple statements provided" },
    { mode: "run", sql: "-- nothing", error: "SQL is empty or comment only" },
    { mode: "run", sql: "INSERT INTO t VALUES (1)\0; DROP TABLE t", error: "Multiple statements provided" },
    { mode: "query", sql: "SELECT 1\0", error: "Multiple statements provided" },
    { mode: "batch", sql: "INSERT INTO t VALUES (1);\0 DROP TABLE t", error: "SQL 含有 NUL 字符" },
    { mode: "run", sql: "INSERT INTO t VALUES (?)", params: [1, 2], error: "Wrong number of parameters passed to query. Got 2, needed 1" },
    { mode: "run", sql: "INSERT INTO t VALUES (? + ?)", params: [1], error: "Wrong number of parameters passed to query. Got 1, needed 2" },
    { mode: "mystery", sql: "SELECT 1", error: "未知的执行模式: mystery" },
  ])("$mode of $sql fails with its error", async ({ mode, sql, params, error }) => {
    await expect(exec(mode, sql, params)).rejects.toBe(error);
    expect(transport.inspect().prepare("SELECT count(*) AS n FROM t").get()).toEqual({ n: 0 });
  });

  it("answers change counts for run and nothing but zero for batch", async () => {
    await expect(exec("batch", "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)")).resolves.toEqual({ changes: 0 });
    await expect(exec("run", "UPDATE t SET v = v + 1")).resolves.toEqual({ changes: 2 });
    await expect(exec("query", "UPDATE t SET v = v + 1")).resolves.toEqual({ rows: [] });
  });

  it("answers an infinite real as null", async () => {
    await expect(exec("query", "SELECT 9e999 AS v")).resolves.toEqual({ rows: [{ v: null }] });
  });
});

describe("transactions and the connection", () => {
  it("refuses an unknown op and a statement before opening", async () => {
    await expect(transport.invoke("db_tx", { op: "BEGIN" })).rejects.toBe("未知的事务操作: BEGIN");
    const closed = new SqliteTransport();
    await expect(closed.invoke("db_exec", { mode: "mystery", sql: "" })).rejects.toBe("数据库尚未打开");
    closed.dispose();
  });

  it("rolls back an unfinished transaction when the database is opened again", async () => {
    await transport.invoke("db_tx", { op: "begin" });
    await exec("run", "INSERT INTO t VALUES (1)");
    await transport.invoke("db_open");
    await expect(exec("query", "SELECT count(*) AS n FROM t")).resolves.toEqual({ rows: [{ n: 0 }] });
  });
});
