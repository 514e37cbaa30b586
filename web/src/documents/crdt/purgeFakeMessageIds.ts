import { getDatabase } from "../../store/database";

const FAKE_PREFIX = "crdt-msg-";
// Ids beginning with the prefix, as a range the primary key answers without
// reading the whole table ("." follows "-").
const FAKE_RANGE = "id >= 'crdt-msg-' AND id < 'crdt-msg.'";

/**
 * Removes message rows that carry the fake ids an older build gave document
 * messages ("crdt-msg-…"), together with their outbox rows, in one
 * transaction. Answers how many message rows went.
 */
export async function purgeFakeMessageIds(): Promise<number> {
  const db = await getDatabase();
  // Runs at every opening, and there is almost never anything to do: one
  // read tells.
  const found = await db.getFirstAsync<{ fake: unknown; stray: unknown }>(
    `SELECT EXISTS (SELECT 1 FROM block_index WHERE ${FAKE_RANGE}) AS fake,
       EXISTS (SELECT 1 FROM sync_outbox_v2 WHERE substr(entityId, 1, ?) = ?) AS stray`,
    [FAKE_PREFIX.length, FAKE_PREFIX],
  );
  const fake = Number(found?.fake) === 1 ? await db.getAllAsync<{ id: string }>(`SELECT id FROM block_index WHERE ${FAKE_RANGE}`) : [];
  if (fake.length === 0) {
    // Only a write when there is something to delete: notes open on a
    // read-only database too.
    if (Number(found?.stray) === 1) await db.runAsync("DELETE FROM sync_outbox_v2 WHERE substr(entityId, 1, ?) = ?", [FAKE_PREFIX.length, FAKE_PREFIX]);
    return 0;
  }
  await db.withTransactionAsync(async (tx) => {
    for (const { id } of fake) {
      await tx.runAsync("DELETE FROM block_index WHERE id = ?", [id]);
      await tx.runAsync("DELETE FROM sync_outbox_v2 WHERE entityId = ?", [id]);
    }
  });
  console.info(`[crdt] 清理了 ${fake.length} 条假 id 消息（crdt-msg-*）`);
  return fake.length;
}
