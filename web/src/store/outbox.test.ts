import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openTestStore } from "./testing/openTestStore";
import type { SqliteTransport } from "./testing/sqliteTransport";
import { recordChange, type ChangeOperation } from "./outbox";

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
