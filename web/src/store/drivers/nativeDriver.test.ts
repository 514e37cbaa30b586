import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SqliteTransport } from "../testing/sqliteTransport";
import type { DatabaseHandle } from "../databaseHandle";
import { StorageQueueError } from "../storageQueue";
import { NativeDriver } from "./nativeDriver";
import { setShellBridge } from "../../lib/shellBridge";

let transport: SqliteTransport;
let db: DatabaseHandle;

beforeEach(async () => {
  transport = new SqliteTransport();
  setShellBridge(transport);
  db = await NativeDriver.createDb();
  await db.execAsync("CREATE TABLE t (v)");
});

afterEach(() => {
  vi.useRealTimers();
  transport.dispose();
});

function committedValues(): unknown[] {
  return transport
    .inspect()
    .prepare("SELECT v FROM t ORDER BY rowid")
    .all()
    .map((row) => (row as { v: unknown }).v);
}

function later(ms = 5): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

describe("values", () => {
  it("sends big integers, bytes and absent values in the bridge's encoding and hands rows on as answered", async () => {
    await db.runAsync("INSERT INTO t VALUES (?)", [9007199254740993n]);
    await db.runAsync("INSERT INTO t VALUES (?)", [new Uint8Array([1, 2, 255])]);
    await db.runAsync("INSERT INTO t VALUES (?)", [undefined]);
    const rows = await db.getAllAsync("SELECT typeof(v) AS type, v FROM t ORDER BY rowid");
    expect(rows).toEqual([
      { type: "integer", v: 9007199254740992 },
      { type: "blob", v: { $blob: [1, 2, 255] } },
      { type: "null", v: null },
    ]);
    expect(transport.inspect().prepare("SELECT v FROM t WHERE rowid = 1").safeIntegers(true).get()).toEqual({ v: 9007199254740993n });
  });

  it("answers the first row or null, and an empty list for a query without rows", async () => {
    await expect(db.getFirstAsync("SELECT v FROM t")).resolves.toBeNull();
    await expect(db.getAllAsync("UPDATE t SET v = 1")).resolves.toEqual([]);
    await db.runAsync("INSERT INTO t VALUES (1), (2)");
    await expect(db.getFirstAsync("SELECT v FROM t ORDER BY v DESC")).resolves.toEqual({ v: 2 });
  });
});

describe("call queue", () => {
  it("keeps exactly one call in flight, in the order issued", async () => {
    const writes = Array.from({ length: 20 }, (_, i) => db.runAsync("INSERT INTO t VALUES (?)", [i]));
    const reads = db.getAllAsync<{ n: number }>("SELECT count(*) AS n FROM t");
    await Promise.all(writes);
    expect((await reads)[0].n).toBe(20);
    expect(transport.maxInFlight).toBe(1);
    expect(committedValues()).toEqual(Array.from({ length: 20 }, (_, i) => i));
  });

  it("does not let a rejected call delay or fail the next", async () => {
    transport.failWhen((call) => call.args.sql === "INSERT INTO t VALUES (1)", "磁盘已满");
    const failing = db.runAsync("INSERT INTO t VALUES (1)");
    const next = db.runAsync("INSERT INTO t VALUES (2)");
    await expect(failing).rejects.toBe("磁盘已满");
    await expect(next).resolves.toBeUndefined();
    expect(committedValues()).toEqual([2]);
  });
});

describe("transactions", () => {
  it("commits the body's writes and answers its result", async () => {
    const result = await db.withTransactionAsync(async (tx) => {
      await tx.runAsync("INSERT INTO t VALUES (1)");
      await tx.runAsync("INSERT INTO t VALUES (2)");
      return "done";
    });
    expect(result).toBe("done");
    expect(committedValues()).toEqual([1, 2]);
    expect(transport.callsOf("db_tx").map((call) => call.args.op)).toEqual(["begin", "commit"]);
  });

  it.each([
    { name: "the body throws", failCommit: false, failRollback: false, error: "body failed" },
    { name: "the body throws and the rollback fails", failCommit: false, failRollback: true, error: "body failed" },
    { name: "the commit fails", failCommit: true, failRollback: false, error: "database is locked" },
  ])("rolls back exactly once when $name", async ({ failCommit, failRollback, error }) => {
    if (failCommit) transport.failWhen((call) => call.args.op === "commit", "database is locked");
    if (failRollback) transport.failWhen((call) => call.args.op === "rollback", "cannot rollback");
    const attempt = db.withTransactionAsync(async (tx) => {
      await tx.runAsync("INSERT INTO t VALUES (1)");
      if (!failCommit) throw new Error("body failed");
    });
    await expect(attempt).rejects.toSatisfy((e) => (e instanceof Error ? e.message : e) === error);
    expect(transport.callsOf("db_tx").filter((call) => call.args.op === "rollback")).toHaveLength(1);
    if (!failRollback) expect(committedValues()).toEqual([]);
  });

  it("makes an outside statement wait for the open transaction, so a rollback cannot take it along", async () => {
    const transaction = db.withTransactionAsync(async (tx) => {
      await tx.runAsync("INSERT INTO t VALUES ('inside')");
      await later();
      throw new Error("changed my mind");
    });
    await later(1);
    const outside = db.runAsync("INSERT INTO t VALUES ('outside')");
    await expect(transaction).rejects.toThrow("changed my mind");
    await outside;
    expect(committedValues()).toEqual(["outside"]);
    const ops = transport.calls.map((call) => (call.cmd === "db_tx" ? call.args.op : call.args.sql));
    expect(ops.indexOf("rollback")).toBeLessThan(ops.indexOf("INSERT INTO t VALUES ('outside')"));
  });

  it("runs transactions one after the other", async () => {
    const first = db.withTransactionAsync(async (tx) => {
      await later();
      await tx.runAsync("INSERT INTO t VALUES (1)");
    });
    const second = db.withTransactionAsync(async (tx) => {
      await tx.runAsync("INSERT INTO t VALUES (2)");
    });
    await Promise.all([first, second]);
    expect(transport.callsOf("db_tx").map((call) => call.args.op)).toEqual(["begin", "commit", "begin", "commit"]);
    expect(committedValues()).toEqual([1, 2]);
  });

  it("runs a transaction started on the body's handle inside the outer one", async () => {
    await db.withTransactionAsync(async (tx) => {
      await tx.runAsync("INSERT INTO t VALUES ('outer')");
      await expect(
        tx.withTransactionAsync(async (inner) => {
          await inner.runAsync("INSERT INTO t VALUES ('inner, undone')");
          throw new Error("inner failed");
        }),
      ).rejects.toThrow("inner failed");
      await tx.withTransactionAsync((inner) => inner.runAsync("INSERT INTO t VALUES ('inner, kept')"));
    });
    expect(committedValues()).toEqual(["outer", "inner, kept"]);
    expect(transport.callsOf("db_tx").map((call) => call.args.op)).toEqual(["begin", "commit"]);
  });

  it("ends a transaction whose body waits on an outside handle instead of hanging, and fails no one else", async () => {
    vi.useFakeTimers();
    const settle = (promise: Promise<unknown>) =>
      promise.then(
        () => "done",
        (error: unknown) => (error instanceof StorageQueueError ? error.code : error),
      );
    let laterCall: Promise<unknown> | null = null;
    const offending = settle(
      db.withTransactionAsync(async (tx) => {
        await tx.runAsync("INSERT INTO t VALUES ('offending, undone')");
        await db.runAsync("INSERT INTO t VALUES ('outside call of the body')");
        laterCall = settle(tx.runAsync("INSERT INTO t VALUES ('after the stall')"));
        await laterCall;
      }),
    );
    await vi.advanceTimersByTimeAsync(10);
    // Innocent callers queue behind the stalled transaction: a journal row
    // and a message save of their own.
    const innocent = [
      settle(db.runAsync("INSERT INTO t VALUES ('journal row')")),
      settle(
        db.withTransactionAsync(async (tx) => {
          await tx.runAsync("INSERT INTO t VALUES ('message')");
          await tx.runAsync("INSERT INTO t VALUES ('its note')");
        }),
      ),
    ];
    await vi.advanceTimersByTimeAsync(6000);
    expect(await offending).toBe("TRANSACTION_STALLED");
    expect(await laterCall).toBe("TRANSACTION_STALLED");
    expect(await Promise.all(innocent)).toEqual(["done", "done"]);
    vi.useRealTimers();
    expect(committedValues()).toEqual(["outside call of the body", "journal row", "message", "its note"]);
    await db.runAsync("INSERT INTO t VALUES ('next')");
    expect(committedValues()).toHaveLength(5);
  });

  it("fails the calls an outer transaction left waiting when its stalled inner one is ended", async () => {
    vi.useFakeTimers();
    const settle = (promise: Promise<unknown>) =>
      promise.then(
        () => "done",
        (error: unknown) => (error instanceof StorageQueueError ? error.code : error),
      );
    let outerCall: Promise<unknown> | null = null;
    const offending = settle(
      db.withTransactionAsync((outer) =>
        outer.withTransactionAsync(async () => {
          // Made through the outer handle while the inner one is open: it waits.
          outerCall = settle(outer.runAsync("INSERT INTO t VALUES ('outer, waiting')"));
          await outerCall;
        }),
      ),
    );
    await vi.advanceTimersByTimeAsync(6000);
    expect(await outerCall).toBe("TRANSACTION_STALLED");
    expect(await offending).toBe("TRANSACTION_STALLED");
    vi.useRealTimers();
    await db.runAsync("INSERT INTO t VALUES ('next')");
    expect(committedValues()).toEqual(["next"]);
  });

  it("refuses statements on a transaction's handle after it ended", async () => {
    let kept: DatabaseHandle | null = null;
    await db.withTransactionAsync(async (tx) => {
      kept = tx;
    });
    await expect(kept!.runAsync("INSERT INTO t VALUES (1)")).rejects.toMatchObject({ code: "TRANSACTION_ENDED" });
  });
});

describe("describe", () => {
  it("describes the file without opening it", async () => {
    const fresh = new SqliteTransport();
    setShellBridge(fresh);
    const description = await NativeDriver.describe();
    expect(description).toMatchObject({ kind: "native", path: fresh.path, usage: "0 KB" });
    expect(fresh.callsOf("db_open")).toHaveLength(0);
    fresh.dispose();
  });
});
