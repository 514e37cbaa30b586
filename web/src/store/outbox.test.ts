import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openTestStore } from "./testing/openTestStore";
import type { SqliteTransport } from "./testing/sqliteTransport";
import { recordChange, recordUpserts, type ChangeOperation } from "./outbox";
import { getDatabase } from "./database";

let transport: SqliteTransport;

beforeEach(async () => {
  ({ transport } = await openTestStore());
  transport.prepareFile(`INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, serverRev) VALUES ('c1', 'w1', 't', 1, 1, 3)`);
});

afterEach(() => transport.dispose());

function outbox() {
  return transport
    .inspect()
    .prepare("SELECT changeId, entityType, entityId, operation, baseRev, quarantined FROM sync_outbox_v2 ORDER BY rowid")
    .all() as { changeId: string; entityType: string; entityId: string; operation: string; baseRev: number; quarantined: number }[];
}

type Step = [ChangeOperation, number?];

describe("recordChange", () => {
  it.each([
    { name: "two updates", steps: [["update"], ["update"]] as Step[], operation: "upsert", baseRev: 3 },
    { name: "an update after a delete", steps: [["delete", 8], ["update"]] as Step[], operation: "delete", baseRev: 8 },
    { name: "a delete after an update", steps: [["create"], ["delete", 9]] as Step[], operation: "delete", baseRev: 9 },
    { name: "a delete without a given revision", steps: [["delete"]] as Step[], operation: "delete", baseRev: 3 },
  ])("folds $name into one waiting row", async ({ steps, operation, baseRev }) => {
    for (const [op, rev] of steps) await recordChange("chat", "c1", op, rev === undefined ? {} : { baseRev: rev });
    const rows = outbox();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ entityType: "chat", entityId: "c1", operation, baseRev });
  });

  it("keeps the waiting row's change id when a delete folds into it", async () => {
    await recordChange("chat", "c1", "update");
    const [first] = outbox();
    await recordChange("chat", "c1", "delete");
    expect(outbox()[0].changeId).toBe(first.changeId);
  });

  it("sends a never-synced entity's delete with base revision 0 and names voice clips by one kind", async () => {
    await recordChange("audio_record", "a1", "delete");
    await recordChange("audio", "a1", "update");
    await recordChange("message", "m1", "create");
    expect(outbox()).toEqual([expect.objectContaining({ entityType: "audio", entityId: "a1", operation: "delete", baseRev: 0 })]);
  });

  it("starts a new waiting row beside a quarantined one", async () => {
    await recordChange("chat", "c1", "update");
    transport.prepareFile("UPDATE sync_outbox_v2 SET quarantined = 1");
    await recordChange("chat", "c1", "update");
    expect(outbox().map((row) => row.quarantined)).toEqual([1, 0]);
  });
});

describe("recordUpserts", () => {
  it("records many entities as recordChange would each, over several statements", async () => {
    transport.prepareFile(`INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, serverRev) VALUES ('c2', 'w1', 't', 1, 1, NULL), ('c3', 'w1', 't', 1, 1, 7), ('c4', 'w1', 't', 1, 1, 2)`);
    await recordChange("chat", "c3", "delete", { baseRev: 9 });
    await recordChange("chat", "c4", "update");
    transport.prepareFile("UPDATE sync_outbox_v2 SET quarantined = 1 WHERE entityId = 'c4'");
    const waiting = outbox().find((row) => row.entityId === "c3")!;
    const many = Array.from({ length: 450 }, (_, index) => `n${index}`);

    await recordUpserts("chat", ["c1", "c2", "c3", "c4", "c1", ...many], await getDatabase());

    const rows = outbox();
    const of = (id: string) => rows.filter((row) => row.entityId === id);
    expect(of("c1")).toEqual([expect.objectContaining({ entityType: "chat", operation: "upsert", baseRev: 3, quarantined: 0 })]);
    expect(of("c2")).toEqual([expect.objectContaining({ operation: "upsert", baseRev: 0 })]);
    // A waiting row takes the change in; a quarantined one gets a new row beside it.
    expect(of("c3")).toEqual([waiting]);
    expect(of("c4").map((row) => [row.quarantined, row.baseRev])).toEqual([
      [1, 2],
      [0, 2],
    ]);
    expect(many.every((id) => of(id).length === 1 && of(id)[0].baseRev === 0)).toBe(true);
    expect(new Set(rows.map((row) => row.changeId)).size).toBe(rows.length);
  });

  it("records nothing for a type that is no entity kind", async () => {
    await recordUpserts("message", ["m1", "m2"], await getDatabase());
    expect(outbox()).toEqual([]);
  });
});
