// The page's one entity-sync engine: sends the outbox to the sync server and
// handles every way a push can fail, and runs the sync one run at a time.
// A row's entity record is read when it is sent, so a burst of edits costs
// one row and one read.

import { randomUuid } from "../lib/randomUuid";
import { getDeviceId } from "../native/deviceId";
import { getDatabase, type DatabaseHandle } from "../store/database";
import { ENTITY_TABLES, normalizeEntityType, type SyncKind } from "../store/entityKinds";
import { apiFetch } from "./api/apiFetch";
import { HttpError, InvalidAnswerError } from "./api/httpErrors";
import { getAccessToken } from "./api/tokenStore";
import { reuploadBlobs } from "./blobReupload";
import {
  noteServerVersion,
  persistConflict,
  readSnapshot,
  recordOfRow,
  upsertByRev,
  upsertManyByRev,
  type EntityRecord,
  type ServerWrite,
} from "./entityRecords";
import { mergeEntity } from "./fieldMerge";
import { getApiBase } from "./api/apiBase";
import type { AccountAdoption, AccountSync } from "./accountSync";
import { parseStreamEvent, splitStreamEvents } from "./streamEvents";
import { emitCrdtSignal, emitSyncComplete, setCrdtSignalSupported } from "./syncSignals";
import { shellFetch } from "../lib/shellFetch";

export interface SyncChange {
  changeId: string;
  entityType: string;
  entityId: string;
  operation: "upsert" | "delete";
  baseRev: number;
  entity?: EntityRecord;
  tombstone?: { deletedAt: number };
}

export interface FieldConflict {
  field: string;
  base: unknown;
  mine: unknown;
  theirs: unknown;
  resolution: "mine" | "theirs";
}

export interface PushResult {
  changeId: string;
  entityType: string;
  entityId: string;
  rev?: number;
  entity?: Record<string, unknown>;
  conflicts?: FieldConflict[];
}

export interface OutboxRow {
  changeId: string;
  entityType: string;
  entityId: string;
  operation: string;
  baseRev: number;
  retryCount: number;
  quarantined: number;
  noAccess: number;
  lastError: string | null;
  createdAt: number;
}

export interface SyncEvent {
  kind?: string;
  workspaceId?: string;
  entityType?: string;
  entityId?: string;
  rev?: number;
  entity?: Record<string, unknown>;
  membership?: { change: string; userId: string };
}

export interface PullPage {
  events: unknown[];
  nextCursor: number;
  hasMore: boolean;
}

export interface BootstrapSnapshot {
  workspaces?: Record<string, unknown>[];
  chats?: Record<string, unknown>[];
  audios?: Record<string, unknown>[];
}

export interface LocalEntityState {
  serverRev: number;
  snapshot: EntityRecord;
  lastServer: Record<string, unknown> | null;
  hasPending: boolean;
}

export interface SyncStateSnapshot {
  cursor: number;
  lastSyncAt: number;
  pendingCount: number;
  health: "ok" | "error" | "quarantined";
  /** Rows that wait for the user: quarantined, or out of retries after refusals. */
  quarantinedCount: number;
  lastError: SyncRunError | null;
  lastSuccessAt: number;
}

export interface QuarantinedChange {
  changeId: string;
  entityType: string;
  entityId: string;
  operation: string;
  retryCount: number;
  lastError: string | null;
  createdAt: number;
}

export interface SyncRunError {
  code?: string;
  message: string;
  at: number;
}

const PUSH_BATCH = 500;
const SHORT_STREAM_MS = 5000;
const STREAM_FAILURE_LIMIT = 3;
const STREAM_SILENCE_MS = 60_000;
const STREAM_WATCHDOG_MS = 10_000;
const POLL_MS = 30_000;
const PULL_LIMIT = 200;
const PULL_ROUNDS = 50;
const MAX_RETRIES = 10;
const RETIRED_TYPES = ["message"];
const MIN_DELAY_MS = 1000;
const MAX_DELAY_MS = 300_000;
const SHA_PATTERN = /^[0-9a-f]{64}$/i;

// Rows whose entity's workspace is lost are neither sent nor counted.
const WORKSPACE_OF_ROW = `CASE o.entityType
    WHEN 'workspace' THEN o.entityId
    WHEN 'chat' THEN (SELECT c.workspaceId FROM chats c WHERE c.id = o.entityId)
    WHEN 'audio' THEN (SELECT a.workspaceId FROM audio_records a WHERE a.id = o.entityId)
    WHEN 'audio_record' THEN (SELECT a.workspaceId FROM audio_records a WHERE a.id = o.entityId)
  END`;

/** SQL condition on outbox rows `o`: live rows push may send. */
export const ELIGIBLE_ROW = `o.quarantined = 0 AND o.noAccess = 0 AND o.retryCount < ${MAX_RETRIES}
  AND NOT EXISTS (SELECT 1 FROM workspaces w WHERE w.id = ${WORKSPACE_OF_ROW} AND w.noAccessAt IS NOT NULL)`;

/** SQL condition on outbox rows `o`: rows that wait for the user (quarantined, or out of retries after refusals). */
export const STOPPED_ROW = `(o.quarantined = 1 OR (o.noAccess = 0 AND o.retryCount >= ${MAX_RETRIES}))`;

// The outbox rows of one workspace (bound twice to its id).
const ROWS_OF_WORKSPACE = `(entityType = 'workspace' AND entityId = ?1)
  OR (entityType = 'chat' AND entityId IN (SELECT id FROM chats WHERE workspaceId = ?1))
  OR (entityType = 'message' AND entityId IN (SELECT id FROM block_index WHERE workspaceId = ?1))
  OR (entityType IN ('audio', 'audio_record') AND entityId IN (SELECT id FROM audio_records WHERE workspaceId = ?1))`;

const clampDelay = (ms: number) => Math.min(MAX_DELAY_MS, Math.max(MIN_DELAY_MS, Number.isFinite(ms) ? ms : MIN_DELAY_MS));

/** The stored cursor text as a number: 0 when absent or not a positive number. */
const cursorOf = (text: string | null): number => {
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
};

const nonEmptyText = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** The text kept in an outbox row's `lastError`. */
export function describeFailure(error: unknown): string {
  if (error instanceof HttpError) {
    return [error.code, `HTTP ${error.status}`, error.message].filter((part) => part).join(" · ");
  }
  if (error instanceof Error) return error.message || String(error);
  return String(error);
}

/** The run error kept for the status: code and "HTTP {status} {message}". */
export function toSyncRunError(error: unknown): SyncRunError {
  if (error instanceof HttpError) {
    return { code: error.code, message: [`HTTP ${error.status}`, error.message].filter((part) => part).join(" "), at: Date.now() };
  }
  return { message: error instanceof Error ? error.message || String(error) : String(error), at: Date.now() };
}

/** The workspace a forbidden push names in its details, if any. */
export function forbiddenWorkspaceFromDetails(error: unknown): string | null {
  const details = error instanceof HttpError ? error.details : undefined;
  if (!details) return null;
  const named = nonEmptyText(details.workspaceId);
  if (named) return named;
  return details.entityType === "workspace" ? nonEmptyText(details.entityId) : null;
}

const isRateLimited = (error: unknown) => error instanceof HttpError && (error.status === 429 || error.code === "RATE_LIMITED");

const isPermanentClientFailure = (error: unknown) =>
  error instanceof HttpError &&
  error.status >= 400 &&
  error.status <= 499 &&
  !isRateLimited(error) &&
  error.code !== "BATCH_ORDER_INVALID" &&
  error.code !== "BATCH_TOO_LARGE";

// What was sent for one row, to tell whether a newer local change came meanwhile.
interface SentRow {
  row: OutboxRow;
  /** JSON of the record sent ("null" when its row was gone); null for a delete row. */
  sentRecord: string | null;
}

async function markNoAccess(tx: DatabaseHandle, workspaceId: string, at: number): Promise<boolean> {
  if (!(await tx.getFirstAsync("SELECT 1 FROM workspaces WHERE id = ?", [workspaceId]))) return false;
  await tx.runAsync("UPDATE workspaces SET noAccessAt = ? WHERE id = ?", [at, workspaceId]);
  await tx.runAsync(`UPDATE sync_outbox_v2 SET noAccess = 1 WHERE ${ROWS_OF_WORKSPACE}`, [workspaceId]);
  return true;
}

async function clearNoAccess(tx: DatabaseHandle, workspaceId: string): Promise<void> {
  await tx.runAsync("UPDATE workspaces SET noAccessAt = NULL WHERE id = ?", [workspaceId]);
  await tx.runAsync(`UPDATE sync_outbox_v2 SET noAccess = 0 WHERE ${ROWS_OF_WORKSPACE}`, [workspaceId]);
}

const parseRecord = (text: unknown): Record<string, unknown> | null => {
  if (typeof text !== "string") return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
};

// Fields a local row cannot do without, by kind: a server version lacking
// one (or holding the wrong type) is kept aside rather than written.
const REQUIRED_FIELDS: Record<SyncKind, [string, "string" | "number"][]> = {
  workspace: [["name", "string"], ["createdAt", "number"], ["updatedAt", "number"]],
  chat: [["workspaceId", "string"], ["title", "string"], ["createdAt", "number"], ["updatedAt", "number"]],
  audio: [["createdAt", "number"]],
};

/** The first required field `entity` lacks or mistypes, or null. */
export function unwritableField(kind: SyncKind, entity: Record<string, unknown>): string | null {
  for (const [field, type] of REQUIRED_FIELDS[kind]) {
    const value = entity[field];
    if (typeof value !== type || (type === "number" && !Number.isFinite(value))) return field;
  }
  return null;
}

/** Keeps an entity this device cannot use; a newer revision replaces an older one. */
async function saveUnknownEntity(tx: DatabaseHandle, workspaceId: string, entityType: string, entityId: string, rev: number, entity: unknown) {
  await tx.runAsync(
    `INSERT INTO unknown_entities (entityType, entityId, workspaceId, rev, payload, updatedAt) VALUES (?, ?, ?, ?, ?, ?)
     ON CONFLICT(entityType, entityId) DO UPDATE SET workspaceId = excluded.workspaceId, rev = excluded.rev,
       payload = excluded.payload, updatedAt = excluded.updatedAt WHERE excluded.rev >= unknown_entities.rev`,
    [entityType, entityId, workspaceId, rev, JSON.stringify(entity), Date.now()],
  );
}

// A result under a row's change id that names another entity answers
// nothing of that row: its record would be written over the row's entity.
function answersRow(result: PushResult, row: OutboxRow): boolean {
  if (typeof result.entityId === "string" && result.entityId !== row.entityId) return false;
  return typeof result.entityType !== "string" || normalizeEntityType(result.entityType) === normalizeEntityType(row.entityType);
}

const WRITE_ORDER: readonly SyncKind[] = ["workspace", "chat", "audio"];

// The server entities one page or bootstrap writes, and the local states
// they are written over. The states of all its entities are read together
// before the first event applies; the writes are gathered and stored
// together, and an entity met again after it was written is read afresh once
// the writes before it are stored. Other statements of the page touch none
// of what these reads return, so they may run before the writes are stored.
class PageWrites {
  private readonly states = new Map<string, LocalEntityState | null>();
  private readonly queued = new Map<SyncKind, Map<string, ServerWrite>>(WRITE_ORDER.map((kind) => [kind, new Map()]));

  constructor(
    private readonly engine: SyncEngine,
    readonly tx: DatabaseHandle,
  ) {}

  async preload(entities: readonly (readonly [SyncKind, string])[]): Promise<void> {
    for (const kind of WRITE_ORDER) {
      const ids = [...new Set(entities.filter(([k]) => k === kind).map(([, id]) => id))];
      if (ids.length === 0) continue;
      const found = await this.engine.localStates(kind, ids, this.tx);
      for (const id of ids) this.states.set(`${kind}:${id}`, found.get(id) ?? null);
    }
  }

  async localState(kind: SyncKind, id: string): Promise<LocalEntityState | null> {
    const known = this.states.get(`${kind}:${id}`);
    if (known !== undefined) return known;
    await this.flush();
    return this.engine.localState(kind, id, this.tx);
  }

  write(kind: SyncKind, write: ServerWrite): void {
    this.states.delete(`${kind}:${write.id}`);
    this.queued.get(kind)!.set(write.id, write);
  }

  async flush(): Promise<void> {
    for (const [kind, writes] of this.queued) {
      if (writes.size === 0) continue;
      const batch = [...writes.values()];
      writes.clear();
      await upsertManyByRev(this.tx, kind, batch);
    }
  }
}

/** The kind and id of an entity event, or null for any other event. */
function eventEntity(event: SyncEvent): [SyncKind, string] | null {
  if (event.membership || typeof event.entityType !== "string" || typeof event.entityId !== "string" || !event.entityId) return null;
  const kind = normalizeEntityType(event.entityType);
  return kind ? [kind, event.entityId] : null;
}

export class SyncEngine implements AccountSync {
  pushTimer: ReturnType<typeof setTimeout> | null = null;
  currentUserId: string | null = null;
  readonly pendingBootstraps = new Set<string>();
  retiredDropped = false;
  running = false;
  needsRun = false;
  deviceRegistered = false;
  lastRunError: SyncRunError | null = null;
  streamEnabled = false;
  streamFailures = 0;
  streamAbort: AbortController | null = null;
  streamSeq = 0;
  streamCrdtSeq = 0;
  crdtCapable = false;
  pollTimer: ReturnType<typeof setInterval> | null = null;
  private dbPromise: Promise<DatabaseHandle> | null = null;
  private readonly reuploadedShas = new Set<string>();

  db(): Promise<DatabaseHandle> {
    this.dbPromise ??= getDatabase();
    this.dbPromise.catch(() => {
      this.dbPromise = null;
    });
    return this.dbPromise;
  }

  // --- state kept in sync_state ---

  async getState(key: string): Promise<string | null> {
    const row = await (await this.db()).getFirstAsync<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [key]);
    return row ? row.value : null;
  }

  async setState(key: string, value: string): Promise<void> {
    await (await this.db()).runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)", [key, value]);
  }

  /** Writes every key in one transaction; null deletes the key. */
  async setStates(values: Record<string, string | null>): Promise<void> {
    await (await this.db()).withTransactionAsync(async (tx) => {
      for (const [key, value] of Object.entries(values)) {
        if (value === null) await tx.runAsync("DELETE FROM sync_state WHERE key = ?", [key]);
        else await tx.runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)", [key, value]);
      }
    });
  }

  // --- runs ---

  noteError(error: unknown): void {
    this.lastRunError = toSyncRunError(error);
  }

  async persistFailure(): Promise<void> {
    if (this.lastRunError) await this.setState("lastError", JSON.stringify(this.lastRunError));
  }

  async persistSuccess(): Promise<void> {
    await this.setStates({ lastError: null, lastSuccessAt: String(Date.now()) });
  }

  notify(): void {
    emitSyncComplete();
  }

  /** Registers the device once per page; false (recorded) when that fails or nobody is signed in. */
  async ensureDevice(): Promise<boolean> {
    if (this.deviceRegistered) return true;
    if (!(await getAccessToken())) return false;
    try {
      await apiFetch("/v3/auth/device/register", {
        method: "POST",
        body: JSON.stringify({ deviceId: getDeviceId(), platform: "web", label: (globalThis.navigator?.userAgent ?? "").slice(0, 80) }),
      });
      this.deviceRegistered = true;
      return true;
    } catch (error) {
      console.error("[SyncEngine] device register failed:", error);
      this.noteError(error);
      return false;
    }
  }

  /** One sync run: push, then pull. Failures are recorded, not thrown; a storage failure is thrown. */
  async sync(): Promise<void> {
    if (!(await getAccessToken())) return;
    if (this.running) {
      this.needsRun = true;
      return;
    }
    this.running = true;
    this.lastRunError = null;
    let threw = false;
    try {
      if (await this.ensureDevice()) {
        await this.push();
        await this.pull();
      }
      if (this.lastRunError) await this.persistFailure();
      else await this.persistSuccess();
    } catch (error) {
      threw = true;
      throw error;
    } finally {
      this.running = false;
      this.notify();
      if (this.needsRun && !threw) {
        this.needsRun = false;
        void this.sync().catch((error: unknown) => console.error("[SyncEngine] sync failed:", error));
      }
    }
  }

  /** A recording of a local change failed: the status shows it as the run's error. */
  async reportLocalMutationFailure(error: unknown): Promise<void> {
    this.noteError(error);
    this.notify();
    await this.persistFailure();
  }

  /** Starts a run without waiting, logging a failure under `label`. */
  private runSoon(label = "[SyncEngine] sync failed:"): void {
    void this.sync().catch((error: unknown) => console.error(label, error));
  }

  // --- event stream and polling ---

  startStream(): void {
    if (this.streamEnabled) return;
    void getAccessToken().then((token) => {
      if (!token || this.streamEnabled) return;
      this.streamEnabled = true;
      this.streamFailures = 0;
      this.clearPollTimer();
      void this.streamLoop();
    });
  }

  stopStream(): void {
    this.streamEnabled = false;
    this.streamAbort?.abort();
    this.streamAbort = null;
    this.clearPollTimer();
  }

  async streamLoop(): Promise<void> {
    while (this.streamEnabled) {
      const token = await getAccessToken();
      if (!token) {
        this.streamEnabled = false;
        return;
      }
      const abort = new AbortController();
      this.streamAbort = abort;
      let connectedAt: number | null = null;
      // Failures count from the last stream that stayed up; one the server
      // ends within seconds counts too, or it would reconnect in a tight loop.
      const livedLong = () => connectedAt !== null && Date.now() - connectedAt >= SHORT_STREAM_MS;
      try {
        const cursor = await this.readCursor();
        const response = await shellFetch(`${getApiBase()}/v3/sync/stream?cursor=${cursor}`, {
          headers: {
            Authorization: `Bearer ${token}`,
            "X-Device-Id": getDeviceId(),
            "X-Sync-Protocol": "3",
            Accept: "text/event-stream",
          },
          signal: abort.signal,
        });
        if (!response.ok || !response.body) {
          await response.body?.cancel().catch(() => {});
          throw new Error(`HTTP ${response.status}`);
        }
        connectedAt = Date.now();
        this.streamSeq = 0;
        this.streamCrdtSeq = 0;
        await this.consumeStream(response.body, abort);
        if (this.streamAbort === abort) this.streamAbort = null;
        if (!livedLong()) throw new Error("事件流连接后立即结束");
        this.streamFailures = 0;
      } catch (error) {
        if (!this.streamEnabled) return;
        if (livedLong()) this.streamFailures = 0;
        this.streamFailures += 1;
        console.warn(`[SyncEngine] SSE 断开（第 ${this.streamFailures} 次）:`, error);
        if (this.streamFailures >= STREAM_FAILURE_LIMIT) {
          console.warn("[SyncEngine] SSE 连续失败，退回 30s 轮询");
          this.streamEnabled = false;
          this.streamAbort = null;
          this.startPollTimer();
          return;
        }
        await new Promise((resolve) => setTimeout(resolve, 1000 * this.streamFailures));
      }
    }
  }

  /** Reads the stream's body until it ends, aborting it after 60 s without a chunk. */
  async consumeStream(body: ReadableStream<Uint8Array>, abort: AbortController): Promise<void> {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let lastChunkAt = Date.now();
    const watchdog = setInterval(() => {
      if (Date.now() - lastChunkAt > STREAM_SILENCE_MS) abort.abort();
    }, STREAM_WATCHDOG_MS);
    let buffer = "";
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        lastChunkAt = Date.now();
        const cut = splitStreamEvents(buffer + decoder.decode(value, { stream: true }));
        buffer = cut.rest;
        for (const event of cut.events) this.handleStreamChunk(event);
      }
    } finally {
      clearInterval(watchdog);
      reader.releaseLock();
      await body.cancel().catch(() => {});
    }
  }

  handleStreamChunk(text: string): void {
    const event = parseStreamEvent(text);
    if (!event) return;
    if (event.type === "comment") {
      if (event.text === "connected") {
        this.streamSeq = 0;
        this.streamCrdtSeq = 0;
        this.runSoon();
      }
      return;
    }
    if (event.type === "unrecognised") {
      this.runSoon();
      return;
    }
    if (event.hasCrdtSeq && !this.crdtCapable) {
      this.crdtCapable = true;
      setCrdtSignalSupported(true);
    }
    if (event.seq > this.streamSeq) {
      this.streamSeq = event.seq;
      this.runSoon();
    }
    if (event.crdtSeq > this.streamCrdtSeq) {
      this.streamCrdtSeq = event.crdtSeq;
      emitCrdtSignal(event.crdtSeq);
    }
  }

  startPollTimer(): void {
    if (this.pollTimer !== null) return;
    this.pollTimer = setInterval(() => {
      if (globalThis.navigator?.onLine !== false) this.runSoon();
    }, POLL_MS);
  }

  clearPollTimer(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  // --- accounts ---

  /** Ties the local data to `userId`; another user's data is cleared only when asked or when nothing of it waits. */
  async adoptAccount(userId: string, discardLocal: boolean): Promise<AccountAdoption> {
    const owner = await this.getState("ownerUserId");
    if (owner === null) {
      await this.setState("ownerUserId", userId);
      return "first";
    }
    if (owner === userId) return "same";
    if (!discardLocal) {
      await this.sync().catch(() => {});
      const { pendingCount, quarantinedCount } = await this.unsyncedSummary();
      if (pendingCount + quarantinedCount > 0) return "needs-decision";
    }
    await this.clearLocalBusinessData();
    await this.setState("ownerUserId", userId);
    return "switched";
  }

  /** Local changes not on the server: rows that will be sent, and rows that wait for the user (quarantined or out of retries). */
  async unsyncedSummary(): Promise<{ pendingCount: number; quarantinedCount: number }> {
    const counts = await (await this.db()).getFirstAsync<{ pending: number; stopped: number }>(
      `SELECT (SELECT COUNT(*) FROM sync_outbox_v2 o WHERE ${ELIGIBLE_ROW}) AS pending,
              (SELECT COUNT(*) FROM sync_outbox_v2 o WHERE ${STOPPED_ROW}) AS stopped`,
    );
    return { pendingCount: counts?.pending ?? 0, quarantinedCount: counts?.stopped ?? 0 };
  }

  async localWorkspaceCount(): Promise<number> {
    return (await (await this.db()).getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM workspaces"))?.n ?? 0;
  }

  /** Removes the previous account's workspaces, notes, clips, outbox and conflicts, and its sync position. */
  async clearLocalBusinessData(): Promise<void> {
    this.stopStream();
    this.streamFailures = 0;
    await (await this.db()).withTransactionAsync(async (tx) => {
      for (const table of ["sync_outbox_v2", "local_conflicts_v2", "audio_records", "block_index", "chats", "workspaces"]) {
        await tx.runAsync(`DELETE FROM ${table}`);
      }
      await tx.runAsync("DELETE FROM sync_state WHERE key IN ('cursor', 'lastSyncAt', 'lastError', 'lastSuccessAt')");
    });
    this.currentUserId = null;
    this.deviceRegistered = false;
    this.notify();
  }

  /**
   * After a sign-out: forgets the sync position and conflicts so that the
   * next sign-in pulls everything again. The outbox stays (lost-access marks
   * cleared): the same user's next sign-in sends it, another's is asked first.
   */
  async resetSyncState(): Promise<void> {
    this.stopStream();
    this.streamFailures = 0;
    await (await this.db()).withTransactionAsync(async (tx) => {
      await tx.runAsync("DELETE FROM local_conflicts_v2");
      await tx.runAsync("UPDATE sync_outbox_v2 SET noAccess = 0 WHERE noAccess != 0");
      await tx.runAsync("DELETE FROM sync_state WHERE key IN ('cursor', 'lastSyncAt', 'lastError', 'lastSuccessAt')");
      await tx.runAsync("UPDATE workspaces SET noAccessAt = NULL WHERE noAccessAt IS NOT NULL");
    });
    this.lastRunError = null;
    this.currentUserId = null;
    this.deviceRegistered = false;
    this.notify();
  }

  // --- status and changes the server would not take ---

  async getSyncStateSnapshot(): Promise<SyncStateSnapshot> {
    // One read of the keys and one of the counts: the status is read after
    // every run and often during one, each call waiting its turn for storage.
    const [stored, counts] = await Promise.all([
      (await this.db()).getAllAsync<{ key: string; value: string }>(
        "SELECT key, value FROM sync_state WHERE key IN ('cursor', 'lastSyncAt', 'lastError', 'lastSuccessAt')",
      ),
      this.unsyncedSummary(),
    ]);
    const state = new Map(stored.map((row) => [row.key, row.value]));
    const lastError = state.get("lastError") ?? null;
    const storedError = parseRecord(lastError);
    const runError =
      storedError && typeof storedError.message === "string"
        ? { code: typeof storedError.code === "string" ? storedError.code : undefined, message: storedError.message, at: Number(storedError.at) || 0 }
        : null;
    const ms = (text: string | undefined) => (Number.isFinite(Number(text)) && Number(text) > 0 ? Number(text) : 0);
    return {
      cursor: cursorOf(state.get("cursor") ?? null),
      lastSyncAt: ms(state.get("lastSyncAt")),
      pendingCount: counts.pendingCount,
      quarantinedCount: counts.quarantinedCount,
      health: counts.quarantinedCount > 0 ? "quarantined" : lastError !== null ? "error" : "ok",
      lastError: runError,
      lastSuccessAt: ms(state.get("lastSuccessAt")),
    };
  }

  /** Rows that wait for the user, newest first. */
  async listQuarantined(limit = 20): Promise<QuarantinedChange[]> {
    return (await this.db()).getAllAsync<QuarantinedChange>(
      `SELECT changeId, entityType, entityId, operation, retryCount, lastError, createdAt FROM sync_outbox_v2 o
        WHERE ${STOPPED_ROW} ORDER BY createdAt DESC, changeId DESC LIMIT ?`,
      [limit],
    );
  }

  /**
   * Sends the waiting rows again. Each entity keeps one live row: its live
   * row when it has one, else its newest quarantined row. Answers how many
   * rows waited.
   */
  async retryQuarantined(): Promise<number> {
    const db = await this.db();
    const count = await db.withTransactionAsync(async (tx) => {
      const waiting = (await tx.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM sync_outbox_v2 o WHERE ${STOPPED_ROW}`))?.n ?? 0;
      await tx.runAsync(`UPDATE sync_outbox_v2 SET retryCount = 0, lastError = NULL WHERE quarantined = 0 AND noAccess = 0 AND retryCount >= ${MAX_RETRIES}`);
      await tx.runAsync(
        `DELETE FROM sync_outbox_v2 WHERE quarantined = 1 AND EXISTS (SELECT 1 FROM sync_outbox_v2 l
           WHERE l.quarantined = 0 AND l.entityType = sync_outbox_v2.entityType AND l.entityId = sync_outbox_v2.entityId)`,
      );
      await tx.runAsync(
        `DELETE FROM sync_outbox_v2 WHERE quarantined = 1 AND EXISTS (SELECT 1 FROM sync_outbox_v2 n
           WHERE n.quarantined = 1 AND n.entityType = sync_outbox_v2.entityType AND n.entityId = sync_outbox_v2.entityId
             AND (n.createdAt > sync_outbox_v2.createdAt OR (n.createdAt = sync_outbox_v2.createdAt AND n.changeId > sync_outbox_v2.changeId)))`,
      );
      await tx.runAsync("UPDATE sync_outbox_v2 SET quarantined = 0, retryCount = 0, lastError = NULL WHERE quarantined = 1");
      await tx.runAsync("DELETE FROM sync_state WHERE key = 'lastError'");
      return waiting;
    });
    await this.sync();
    this.notify();
    return count;
  }

  /** Forgets the waiting rows (the entities stay as they are); answers how many. */
  async discardQuarantined(): Promise<number> {
    const db = await this.db();
    const count = await db.withTransactionAsync(async (tx) => {
      const waiting = (await tx.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM sync_outbox_v2 o WHERE ${STOPPED_ROW}`))?.n ?? 0;
      await tx.runAsync(`DELETE FROM sync_outbox_v2 AS o WHERE ${STOPPED_ROW}`);
      await tx.runAsync("DELETE FROM sync_state WHERE key = 'lastError'");
      return waiting;
    });
    this.notify();
    return count;
  }

  // --- pull, merge and bootstrap ---

  /** Reads the server's event log from the stored cursor and applies it, page by page. */
  async pull(): Promise<void> {
    let cursor = await this.readCursor();
    const noAccess = new Set(await this.listNoAccessWorkspaces());
    const request = (at: number) => {
      const answer = apiFetch<PullPage>(`/v3/sync/pull?cursor=${at}&limit=${PULL_LIMIT}`, { withDevice: true });
      // Read when its round comes; a pull that ends first leaves it unread.
      answer.catch(() => {});
      return answer;
    };
    let requested: Promise<PullPage> | null = null;
    for (let round = 0; round < PULL_ROUNDS; round++) {
      let page: PullPage;
      const answer = requested ?? request(cursor);
      requested = null;
      try {
        page = await answer;
        if (!page || !Array.isArray(page.events) || !Number.isFinite(Number(page.nextCursor))) {
          throw new InvalidAnswerError("/v3/sync/pull", "缺少 events 或 nextCursor");
        }
      } catch (error) {
        if (error instanceof HttpError && error.code === "CURSOR_EXPIRED") {
          const recovered = await this.recoverExpiredCursor(error).catch((recoveryError: unknown) => {
            console.error("[SyncEngine] cursor recovery failed:", recoveryError);
            return false;
          });
          if (recovered) {
            cursor = await this.readCursor();
            continue;
          }
          this.noteError(error);
          return;
        }
        console.error("[SyncEngine] pull failed:", error);
        this.noteError(error);
        return;
      }
      const events = page.events.filter((event): event is SyncEvent => Boolean(event) && typeof event === "object");
      if (this.currentUserId === null && events.some((event) => event.membership && ["removed", "left"].includes(event.membership.change))) {
        await this.resolveCurrentUserId();
      }
      const db = await this.db();
      const next = Math.max(cursor, Math.floor(Number(page.nextCursor)));
      // The next page is on its way while this one is written: its request
      // depends on nothing but the cursor.
      if (page.hasMore === true && round + 1 < PULL_ROUNDS) requested = request(next);
      await db.withTransactionAsync(async (tx) => {
        const writes = new PageWrites(this, tx);
        await writes.preload(events.map(eventEntity).filter((entity) => entity !== null));
        for (const event of events) await this.applyEvent(writes, event, noAccess);
        await writes.flush();
        await tx.runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('cursor', ?)", [String(next)]);
      });
      cursor = next;
      if (page.hasMore !== true) break;
    }
    await this.setState("lastSyncAt", String(Date.now()));
    void apiFetch("/v3/sync/ack", { method: "POST", withDevice: true, body: JSON.stringify({ deviceId: getDeviceId(), cursor }) }).catch(() => {});
    this.notify();
    for (const workspaceId of [...this.pendingBootstraps]) {
      this.pendingBootstraps.delete(workspaceId);
      if (noAccess.has(workspaceId)) continue;
      try {
        await this.bootstrap(workspaceId);
      } catch (error) {
        console.error("[SyncEngine] bootstrap failed:", error);
      }
    }
  }

  private async readCursor(): Promise<number> {
    return cursorOf(await this.getState("cursor"));
  }

  private async applyEvent(writes: PageWrites, event: SyncEvent, noAccess: Set<string>): Promise<void> {
    const { tx } = writes;
    const workspaceId = typeof event.workspaceId === "string" ? event.workspaceId : "";
    if (event.membership && typeof event.membership === "object") {
      const { change, userId } = event.membership;
      if (change === "added") this.pendingBootstraps.add(workspaceId);
      if (this.currentUserId !== null && userId === this.currentUserId) {
        // The mark needs the workspace row a write of this page may still hold.
        await writes.flush();
        if (change === "removed" || change === "left") {
          await markNoAccess(tx, workspaceId, Date.now());
          noAccess.add(workspaceId);
          this.pendingBootstraps.delete(workspaceId);
        } else if (change === "added") {
          await clearNoAccess(tx, workspaceId);
          noAccess.delete(workspaceId);
        }
      }
      return;
    }
    if (noAccess.has(workspaceId) || event.kind !== "entity") return;
    const { entityType, entityId, entity } = event;
    const rev = Number(event.rev);
    if (!entity || typeof entity !== "object" || typeof entityType !== "string" || typeof entityId !== "string" || !entityId || !Number.isFinite(rev)) {
      return;
    }
    const kind = normalizeEntityType(entityType);
    if (!kind) {
      await saveUnknownEntity(tx, workspaceId, entityType, entityId, rev, entity);
      return;
    }
    const problem = unwritableField(kind, entity);
    if (problem) {
      console.warn(`[SyncEngine] 无法写入的 ${kind} ${entityId}（字段 ${problem}），已存入 unknown_entities`);
      await saveUnknownEntity(tx, workspaceId, entityType, entityId, rev, entity);
      return;
    }
    await this.writeServerEntity(writes, kind, entityId, entity, rev, workspaceId, true);
  }

  // Writes a server version, merging it into a local row that has unsent
  // changes (any outbox row, live or quarantined) instead of overwriting it.
  private async writeServerEntity(
    writes: PageWrites,
    kind: SyncKind,
    id: string,
    entity: Record<string, unknown>,
    rev: number,
    workspaceId: string,
    skipStale: boolean,
  ): Promise<void> {
    const local = await writes.localState(kind, id);
    if (local && skipStale && local.serverRev >= rev) return;
    const restored = (record: Record<string, unknown>) =>
      kind === "workspace" && local !== null && local.snapshot.deletedAt != null && record.deletedAt == null;
    if (!local || !local.hasPending) {
      writes.write(kind, { id, entity, rev });
      if (restored(entity)) this.pendingBootstraps.add(id);
      return;
    }
    const { merged, conflicts } = mergeEntity(kind, local.lastServer ?? local.snapshot, local.snapshot, entity);
    for (const conflict of conflicts) {
      if (Object.hasOwn(entity, conflict.field)) merged[conflict.field] = entity[conflict.field];
      await persistConflict(writes.tx, workspaceId, kind, id, conflict.field, conflict.base, conflict.mine, conflict.theirs, "theirs");
    }
    writes.write(kind, { id, entity: merged, rev, snapshotToKeep: entity });
    if (restored(merged)) this.pendingBootstraps.add(id);
  }

  /** When the expired cursor's answer says where the log starts: bootstraps the named workspaces and moves the cursor there. */
  async recoverExpiredCursor(error: unknown): Promise<boolean> {
    const details = error instanceof HttpError ? error.details : undefined;
    const oldestSeq = Number(details?.oldestSeq);
    if (!Number.isFinite(oldestSeq) || oldestSeq <= 0) return false;
    const workspaceIds = Array.isArray(details?.workspaceIds) ? details.workspaceIds.filter((id): id is string => typeof id === "string") : [];
    for (const workspaceId of workspaceIds) {
      try {
        await this.bootstrap(workspaceId);
      } catch (bootstrapError) {
        console.error("[SyncEngine] bootstrap during cursor recovery failed:", workspaceId, bootstrapError);
      }
    }
    await this.setState("cursor", String(Math.floor(oldestSeq) - 1));
    return true;
  }

  /** Fetches and writes the whole current state of one workspace; throws on failure. */
  async bootstrap(workspaceId: string): Promise<void> {
    const snapshot = await apiFetch<BootstrapSnapshot>(`/v3/workspaces/${encodeURIComponent(workspaceId)}/bootstrap`, { withDevice: true });
    const lists: [SyncKind, unknown][] = [
      ["workspace", snapshot?.workspaces],
      ["chat", snapshot?.chats],
      ["audio", snapshot?.audios],
    ];
    const db = await this.db();
    const items = lists.flatMap(([kind, list]) =>
      (Array.isArray(list) ? (list as Record<string, unknown>[]) : [])
        .filter((item) => item && typeof item === "object" && typeof item.id === "string")
        .map((item) => [kind, item as Record<string, unknown> & { id: string }] as const),
    );
    await db.withTransactionAsync(async (tx) => {
      const writes = new PageWrites(this, tx);
      await writes.preload(items.map(([kind, item]) => [kind, item.id] as const));
      for (const [kind, item] of items) {
        const { rev: rawRev, ...entity } = item;
        const rev = Number(rawRev) > 0 ? Number(rawRev) : 1;
        if (unwritableField(kind, entity)) {
          await saveUnknownEntity(tx, workspaceId, kind, item.id, rev, entity);
          continue;
        }
        await this.writeServerEntity(writes, kind, item.id, entity, rev, workspaceId, false);
      }
      await writes.flush();
      await this.pruneToSnapshot(workspaceId, snapshot, tx);
    });
    this.notify();
  }

  /** Marks deleted the live notes of the workspace that the snapshot lacks, unless they have unsent changes. */
  async pruneToSnapshot(workspaceId: string, snapshot: BootstrapSnapshot, tx?: DatabaseHandle): Promise<void> {
    const db = tx ?? (await this.db());
    const kept = (Array.isArray(snapshot?.chats) ? snapshot.chats : []).map((chat) => chat?.id).filter((id) => typeof id === "string");
    const now = Date.now();
    await db.runAsync(
      `UPDATE chats SET deletedAt = ?, updatedAt = ? WHERE workspaceId = ? AND deletedAt IS NULL
         AND id NOT IN (SELECT value FROM json_each(?))
         AND NOT EXISTS (SELECT 1 FROM sync_outbox_v2 o WHERE o.entityType = 'chat' AND o.entityId = chats.id)`,
      [now, now, workspaceId, JSON.stringify(kept)],
    );
  }

  /** The signed-in user's id, cached for the page; null when signed out or it cannot be read. */
  async resolveCurrentUserId(): Promise<string | null> {
    if (this.currentUserId !== null) return this.currentUserId;
    if (!(await getAccessToken())) return null;
    try {
      const me = await apiFetch<{ user?: { id?: unknown }; id?: unknown }>("/v3/auth/me");
      const id = me?.user?.id ?? me?.id;
      this.currentUserId = typeof id === "string" && id ? id : null;
    } catch (error) {
      console.warn("[SyncEngine] 解析当前用户失败，本次跳过 membership 归属判定:", error);
    }
    return this.currentUserId;
  }

  /** What the merge needs of a local row, or null when there is none. */
  async localState(kind: SyncKind, id: string, tx?: DatabaseHandle): Promise<LocalEntityState | null> {
    return (await this.localStates(kind, [id], tx)).get(id) ?? null;
  }

  /** `localState` of several rows of one kind in two queries, by id; ids without a row are absent. */
  async localStates(kind: SyncKind, ids: readonly string[], tx?: DatabaseHandle): Promise<Map<string, LocalEntityState>> {
    const db = tx ?? (await this.db());
    const states = new Map<string, LocalEntityState>();
    const idList = JSON.stringify(ids);
    const rows = await db.getAllAsync<Record<string, unknown>>(
      `SELECT * FROM ${ENTITY_TABLES[kind]} WHERE id IN (SELECT value FROM json_each(?))`,
      [idList],
    );
    if (rows.length === 0) return states;
    const types = kind === "audio" ? ["audio", "audio_record"] : [kind];
    const pending = await db.getAllAsync<{ entityId: unknown }>(
      `SELECT DISTINCT entityId FROM sync_outbox_v2
       WHERE entityType IN (${types.map(() => "?").join(", ")}) AND entityId IN (SELECT value FROM json_each(?))`,
      [...types, idList],
    );
    const pendingIds = new Set(pending.map((row) => row.entityId));
    for (const row of rows) {
      const serverRev = Number(row.serverRev);
      states.set(String(row.id), {
        serverRev: Number.isFinite(serverRev) ? serverRev : 0,
        snapshot: recordOfRow(kind, row),
        lastServer: parseRecord(row.lastServerSnapshot),
        hasPending: pendingIds.has(row.id),
      });
    }
    return states;
  }

  /** Writes a server version the conflict centre received, and tells the listeners. */
  async applyServerEntity(entityType: string, entityId: string, entity: Record<string, unknown> | null | undefined, rev: unknown): Promise<void> {
    const kind = normalizeEntityType(entityType);
    if (!entity || typeof rev !== "number" || !Number.isFinite(rev) || !kind) return;
    await upsertByRev(await this.db(), kind, entityId, entity, rev);
    this.notify();
  }

  // --- push ---

  /** A sync run after `ms` (clamped to 1..300 s), replacing any pending one. */
  schedulePushAfter(ms: number): void {
    if (this.pushTimer !== null) clearTimeout(this.pushTimer);
    this.pushTimer = setTimeout(() => {
      this.pushTimer = null;
      void this.sync().catch((error: unknown) => console.error("[SyncEngine] sync failed:", error));
    }, clampDelay(ms));
  }

  /** Sends one batch of the outbox. Request failures are handled here; storage failures are thrown. */
  async push(repairBudget = 5): Promise<void> {
    const db = await this.db();
    if (!this.retiredDropped) {
      const placeholders = RETIRED_TYPES.map(() => "?").join(", ");
      const count = await db.getFirstAsync<{ n: number }>(
        `SELECT COUNT(*) AS n FROM sync_outbox_v2 WHERE entityType IN (${placeholders})`,
        RETIRED_TYPES,
      );
      if (count && count.n > 0) {
        await db.runAsync(`DELETE FROM sync_outbox_v2 WHERE entityType IN (${placeholders})`, RETIRED_TYPES);
        console.warn(`[SyncEngine] 丢弃 ${count.n} 条已下线的 message 变更（v3 没有该实体，正文在 CRDT 里）`);
      }
      this.retiredDropped = true;
    }
    const rows = await db.getAllAsync<OutboxRow>(
      `SELECT o.* FROM sync_outbox_v2 o WHERE ${ELIGIBLE_ROW}
        ORDER BY CASE o.entityType WHEN 'workspace' THEN 0 WHEN 'chat' THEN 1 ELSE 3 END, o.createdAt, o.changeId
        LIMIT ${PUSH_BATCH}`,
    );
    if (rows.length > 0) await this.pushRows(rows, repairBudget);
  }

  /** Sends `rows` as one request and handles the answer or the failure. */
  async pushRows(rows: readonly OutboxRow[], repairBudget: number): Promise<void> {
    const db = await this.db();
    const sent: SentRow[] = [];
    const changes: SyncChange[] = [];
    for (const row of rows) {
      const kind = normalizeEntityType(row.entityType);
      if (!kind) {
        await this.quarantine(db, [row], `本端不支持的实体类型: ${row.entityType}`);
        continue;
      }
      const base = { changeId: row.changeId, entityType: row.entityType, entityId: row.entityId, baseRev: Number(row.baseRev) || 0 };
      const record = row.operation === "delete" ? null : await readSnapshot(db, kind, row.entityId);
      if (record) changes.push({ ...base, operation: "upsert", entity: record });
      else changes.push({ ...base, operation: "delete", tombstone: { deletedAt: Date.now() } });
      sent.push({ row, sentRecord: row.operation === "delete" ? null : JSON.stringify(record) });
    }
    if (changes.length === 0) return;
    const sentRows = sent.map((entry) => entry.row);
    try {
      const answer = await apiFetch<{ results?: unknown }>("/v3/sync/push", {
        method: "POST",
        withDevice: true,
        body: JSON.stringify({ deviceId: getDeviceId(), changes }),
      });
      await this.applyPushAnswer(db, sent, answer);
    } catch (error) {
      await this.handlePushFailure(sentRows, error, repairBudget);
      return;
    }
    await this.setState("lastSyncAt", String(Date.now()));
    this.notify();
  }

  // One transaction, so an answer is applied whole or not at all.
  private async applyPushAnswer(db: DatabaseHandle, sent: readonly SentRow[], answer: { results?: unknown } | undefined) {
    const results = Array.isArray(answer?.results) ? (answer.results as unknown[]) : [];
    const byChange = new Map<string, PushResult>();
    for (const result of results) {
      if (result && typeof result === "object" && typeof (result as PushResult).changeId === "string") {
        byChange.set((result as PushResult).changeId, result as PushResult);
      }
    }
    await db.withTransactionAsync(async (tx) => {
      for (const entry of sent) {
        const result = byChange.get(entry.row.changeId);
        if (result && answersRow(result, entry.row)) await this.applyPushResult(tx, entry, result);
      }
    });
  }

  private async applyPushResult(tx: DatabaseHandle, entry: SentRow, result: PushResult): Promise<void> {
    const { row } = entry;
    const kind = normalizeEntityType(String(result.entityType ?? row.entityType));
    const rev = typeof result.rev === "number" && Number.isFinite(result.rev) ? result.rev : null;
    const entity = result.entity && typeof result.entity === "object" ? result.entity : null;
    const current = await tx.getFirstAsync<{ operation: string }>("SELECT operation FROM sync_outbox_v2 WHERE changeId = ?", [row.changeId]);
    const local = kind ? await readSnapshot(tx, kind, row.entityId) : null;
    // A change recorded while the request was out folded into this row: it
    // stays, under a new id (the server answers a known id with its first
    // answer) and on the new revision, and the echo leaves the newer fields.
    const newer =
      current !== null &&
      (current.operation !== row.operation || (entry.sentRecord !== null && JSON.stringify(local) !== entry.sentRecord));
    if (newer) {
      await tx.runAsync(
        "UPDATE sync_outbox_v2 SET changeId = ?, baseRev = COALESCE(?, baseRev), retryCount = 0, lastError = NULL WHERE changeId = ?",
        [randomUuid(), rev, row.changeId],
      );
      if (kind && rev !== null && entity && local) await noteServerVersion(tx, kind, row.entityId, entity, rev);
    } else {
      await tx.runAsync("DELETE FROM sync_outbox_v2 WHERE changeId = ?", [row.changeId]);
      if (kind && rev !== null && entity) await upsertByRev(tx, kind, row.entityId, entity, rev);
    }
    if (!kind || !Array.isArray(result.conflicts)) return;
    const workspaceId = typeof entity?.workspaceId === "string" ? entity.workspaceId : "";
    for (const conflict of result.conflicts) {
      if (!conflict || typeof conflict.field !== "string") continue;
      const resolution = conflict.resolution === "mine" ? "mine" : "theirs";
      await persistConflict(tx, workspaceId, kind, row.entityId, conflict.field, conflict.base, conflict.mine, conflict.theirs, resolution);
    }
  }

  private async quarantine(db: DatabaseHandle, rows: readonly OutboxRow[], lastError: string | null): Promise<void> {
    for (const row of rows) {
      await db.runAsync("UPDATE sync_outbox_v2 SET quarantined = 1, lastError = ? WHERE changeId = ?", [lastError, row.changeId]);
    }
  }

  private async handlePushFailure(rows: readonly OutboxRow[], error: unknown, repairBudget: number): Promise<void> {
    const db = await this.db();
    console.warn("[SyncEngine] push failed:", error instanceof HttpError && error.code ? error.code : error);
    const http = error instanceof HttpError ? error : null;

    if (http && (http.status === 413 || http.code === "BATCH_TOO_LARGE")) {
      if (rows.length === 1) {
        await this.quarantine(db, rows, describeFailure(error));
        this.noteError(error);
        return;
      }
      const half = Math.ceil(rows.length / 2);
      await this.pushRows(rows.slice(0, half), repairBudget);
      await this.pushRows(rows.slice(half), repairBudget);
      return;
    }
    if (http && (http.status === 403 || http.code === "FORBIDDEN")) {
      await this.handlePushForbidden(rows, error);
      return;
    }
    if (http && (http.code === "BATCH_ORDER_INVALID" || http.code === "ID_REUSE_REJECTED") && repairBudget > 0) {
      if (await this.repairBaseRevFromError(error)) {
        await this.push(repairBudget - 1);
        return;
      }
    }
    if (http?.code === "BLOB_NOT_UPLOADED") {
      const shas = Array.isArray(http.details?.shas) ? http.details.shas.filter((sha): sha is string => typeof sha === "string" && SHA_PATTERN.test(sha)) : [];
      // Hashes sent again once in this page and still missing are not retried every 2 s.
      const fresh = shas.filter((sha) => !this.reuploadedShas.has(sha));
      if (fresh.length > 0 && (await reuploadBlobs(fresh)) > 0) {
        for (const sha of fresh) this.reuploadedShas.add(sha);
        this.noteError(error);
        await this.updateRows(db, rows, "retryCount = 0, lastError = NULL");
        this.schedulePushAfter(2000);
        return;
      }
    }

    this.noteError(error);
    const rateLimited = isRateLimited(error);
    if (rateLimited && http?.retryAfterSeconds !== undefined) this.schedulePushAfter(http.retryAfterSeconds * 1000);
    if (isPermanentClientFailure(error)) {
      const named = nonEmptyText(http?.details?.changeId);
      const namedRow = named ? rows.find((row) => row.changeId === named) : undefined;
      if (namedRow) {
        await this.quarantine(db, [namedRow], describeFailure(error));
        console.warn(`[SyncEngine] push 400 点名 ${namedRow.changeId}，只隔离该行，其余 ${rows.length - 1} 行稍后重推`);
        this.schedulePushAfter(500);
      } else {
        await this.quarantine(db, rows, describeFailure(error));
      }
      return;
    }
    if (!rateLimited) {
      const text = describeFailure(error);
      for (const row of rows) {
        await db.runAsync(
          `UPDATE sync_outbox_v2 SET retryCount = retryCount + 1,
             quarantined = CASE WHEN retryCount + 1 >= ${MAX_RETRIES} THEN 1 ELSE quarantined END,
             lastError = CASE WHEN retryCount + 1 >= ${MAX_RETRIES} THEN ? ELSE lastError END
           WHERE changeId = ?`,
          [text, row.changeId],
        );
      }
    }
  }

  private async updateRows(db: DatabaseHandle, rows: readonly OutboxRow[], assignments: string): Promise<void> {
    for (const row of rows) await db.runAsync(`UPDATE sync_outbox_v2 SET ${assignments} WHERE changeId = ?`, [row.changeId]);
  }

  /** A 403: the named or looked-up workspaces turn read-only or lose access; nothing attributable is quarantined. */
  async handlePushForbidden(rows: readonly OutboxRow[], error: unknown): Promise<void> {
    const db = await this.db();
    const named = forbiddenWorkspaceFromDetails(error);
    const affected = new Set<string>();
    const unattributed: OutboxRow[] = [];
    if (named) {
      affected.add(named);
      unattributed.push(...rows);
    } else {
      for (const row of rows) {
        const workspaceId = await this.workspaceOfEntity(row.entityType, row.entityId);
        if (workspaceId) affected.add(workspaceId);
        else unattributed.push(row);
      }
    }
    if (affected.size === 0) {
      console.warn("[SyncEngine] push 403 无法归因到本地 workspace，按不可重试隔离该批");
      await this.quarantine(db, rows, null);
      return;
    }
    const readOnly = error instanceof HttpError && error.code === "READ_ONLY";
    for (const workspaceId of affected) {
      if (readOnly) {
        await this.setWorkspaceRole(workspaceId, "viewer");
        console.warn(`[SyncEngine] push 403：workspace ${workspaceId} 是只读角色，已记为 viewer`);
      } else {
        await this.markWorkspaceNoAccess(workspaceId);
        console.warn(`[SyncEngine] push 403：workspace ${workspaceId} 转「失去访问」只读态，其待发行已标记 no-access`);
      }
    }
    await this.updateRows(db, unattributed, "retryCount = retryCount + 1");
    this.notify();
  }

  /** Rebases the oldest live row of the entity an out-of-date push names; true when one was repaired. */
  async repairBaseRevFromError(error: unknown): Promise<boolean> {
    const details = error instanceof HttpError ? error.details : undefined;
    const kind = typeof details?.entityType === "string" ? normalizeEntityType(details.entityType) : null;
    const id = nonEmptyText(details?.entityId);
    const currentRev = typeof details?.currentRev === "number" ? details.currentRev : Number(details?.currentRev);
    if (!kind || !id || !Number.isFinite(currentRev) || currentRev <= 0) return false;
    const db = await this.db();
    const types = kind === "audio" ? ["audio", "audio_record"] : [kind];
    const row = await db.getFirstAsync<{ changeId: string }>(
      `SELECT changeId FROM sync_outbox_v2 WHERE entityType IN (${types.map(() => "?").join(", ")}) AND entityId = ?
         AND quarantined = 0 AND baseRev != ? ORDER BY createdAt LIMIT 1`,
      [...types, id, currentRev],
    );
    if (!row) return false;
    await db.runAsync("UPDATE sync_outbox_v2 SET baseRev = ?, retryCount = 0, lastError = NULL WHERE changeId = ?", [currentRev, row.changeId]);
    console.warn("[SyncEngine] 用服务端 rev 修好 baseRev:", kind, id, "->", currentRev);
    return true;
  }

  /** Marks a local workspace as lost and stops its rows; false when there is no such workspace. */
  async markWorkspaceNoAccess(workspaceId: string, at = Date.now()): Promise<boolean> {
    return (await this.db()).withTransactionAsync((tx) => markNoAccess(tx, workspaceId, at));
  }

  async clearWorkspaceNoAccess(workspaceId: string): Promise<void> {
    await (await this.db()).withTransactionAsync((tx) => clearNoAccess(tx, workspaceId));
  }

  async listNoAccessWorkspaces(): Promise<string[]> {
    const rows = await (await this.db()).getAllAsync<{ id: string }>("SELECT id FROM workspaces WHERE noAccessAt IS NOT NULL");
    return rows.map((row) => row.id);
  }

  /** The workspace of an entity from the local tables; null when not found or empty. */
  async workspaceOfEntity(entityType: string, entityId: string): Promise<string | null> {
    const db = await this.db();
    const read = async (sql: string) => nonEmptyText((await db.getFirstAsync<{ w: unknown }>(sql, [entityId]))?.w);
    switch (entityType) {
      case "workspace":
        return nonEmptyText(entityId);
      case "chat":
        return read("SELECT workspaceId AS w FROM chats WHERE id = ?");
      case "message":
        return read(
          "SELECT COALESCE(NULLIF(b.workspaceId, ''), (SELECT c.workspaceId FROM chats c WHERE c.id = b.chatId)) AS w FROM block_index b WHERE b.id = ?",
        );
      case "audio":
      case "audio_record":
        return read("SELECT workspaceId AS w FROM audio_records WHERE id = ?");
      default:
        return null;
    }
  }

  async setWorkspaceRole(workspaceId: string, role: string): Promise<void> {
    await (await this.db()).runAsync("UPDATE workspaces SET role = ? WHERE id = ?", [role, workspaceId]);
  }
}

let pageEngine: SyncEngine | null = null;

/** The page's one engine, made on first use. */
export function getSyncEngine(): SyncEngine {
  pageEngine ??= new SyncEngine();
  return pageEngine;
}
