import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SqliteTransport } from "./testing/sqliteTransport";
import { describeStorage, getDatabase, registerMigrator, reopenDatabase } from "./database";
import { getBootState, resetBootStage } from "./bootState";
import { setShellBridge } from "../lib/shellBridge";

let transport: SqliteTransport;
const migrator = vi.fn(async () => undefined);

beforeEach(() => {
  transport = new SqliteTransport();
  setShellBridge(transport);
  migrator.mockClear();
  registerMigrator(migrator);
  resetBootStage();
});

afterEach(() => transport.dispose());

describe("getDatabase", () => {
  it("opens and migrates once for callers that ask at the same time, then answers the same handle", async () => {
    const [a, b] = await Promise.all([reopenDatabase(), getDatabase()]);
    expect(a).toBe(b);
    expect(await getDatabase()).toBe(a);
    expect(transport.callsOf("db_open")).toHaveLength(1);
    expect(migrator).toHaveBeenCalledTimes(1);
    expect(migrator).toHaveBeenCalledWith(a);
    expect(getBootState().stage).toBe("migrate");
  });

  it("keeps a failed opening as every later answer until reopened", async () => {
    transport.failWhen((call) => call.cmd === "db_open", "打开数据库失败: unable to open database file");
    await expect(reopenDatabase()).rejects.toBe("打开数据库失败: unable to open database file");
    await expect(getDatabase()).rejects.toBe("打开数据库失败: unable to open database file");
    expect(transport.callsOf("db_open")).toHaveLength(1);
    await expect(reopenDatabase()).resolves.toBeDefined();
    expect(transport.callsOf("db_open")).toHaveLength(2);
  });

  it("hands out no handle whose migration failed", async () => {
    migrator.mockRejectedValueOnce(new Error("no such table: chats"));
    await expect(reopenDatabase()).rejects.toThrow("no such table: chats");
    await expect(getDatabase()).rejects.toThrow("no such table: chats");
    expect(migrator).toHaveBeenCalledTimes(1);
  });
});

describe("describeStorage", () => {
  it("asks the file's description once per opening", async () => {
    transport.prepareFile("CREATE TABLE filler (v); INSERT INTO filler VALUES (randomblob(3000));");
    await reopenDatabase();
    const first = await describeStorage();
    await describeStorage();
    expect(first).toMatchObject({ kind: "native", path: transport.path });
    expect(first.usage).toMatch(/^\d+ KB$/);
    expect(transport.callsOf("db_info")).toHaveLength(1);
    await reopenDatabase();
    await describeStorage();
    expect(transport.callsOf("db_info")).toHaveLength(2);
  });
});
