// Serialises a page's storage calls. The native side keeps one connection,
// and a transaction there spans several calls, so the page must decide which
// call may reach the connection next:
//
// - exactly one call is in flight at any time, and a failed call never holds
//   up the next;
// - while a transaction is open, only calls made on its behalf run; calls of
//   anyone else wait until it has ended, so they neither join it nor are
//   rolled back with it;
// - transactions nest as a stack: while an inner one is open, only its own
//   calls run;
// - a transaction that sits idle while others wait is rolled back and ended,
//   so that the waiting calls run; only the stalled transaction fails.

export type StorageQueueErrorCode = "TRANSACTION_STALLED" | "TRANSACTION_ENDED";

/** A storage call refused by the queue itself (no native call was made). */
export class StorageQueueError extends Error {
  readonly code: StorageQueueErrorCode;

  constructor(code: StorageQueueErrorCode, message: string) {
    super(message);
    this.name = "StorageQueueError";
    this.code = code;
  }
}

/** One open (or opening) transaction; calls made on its behalf name it as their owner. */
export class TransactionScope {
  ended = false;
  /** Ended by the stall breaker: its calls and its caller fail with the stall error. */
  stalled = false;

  constructor(
    readonly parent: TransactionScope | null,
    readonly steps: TransactionSteps,
  ) {}
}

/** The three native steps that bracket a transaction. */
export interface TransactionSteps {
  begin(): Promise<unknown>;
  commit(): Promise<unknown>;
  rollback(): Promise<unknown>;
}

interface Job {
  owner: TransactionScope | null;
  run: () => Promise<unknown>;
  after?: (succeeded: boolean) => void;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** How long an open transaction may sit idle while others wait on it. */
export const DEFAULT_STALL_MS = 5000;

const STALLED_TEXT =
  "存储调用一直在等一个停滞的事务：事务已经数秒没有发出语句。事务体内的语句必须经由传给事务体的句柄发出，不能再用外面的句柄";
const ENDED_TEXT = "事务已经结束，不能再经由它的句柄发出语句";

const stalledError = () => new StorageQueueError("TRANSACTION_STALLED", STALLED_TEXT);

export class StorageQueue {
  private readonly jobs: Job[] = [];
  private readonly open: TransactionScope[] = [];
  private running = false;
  private stallTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly stallMs: number = DEFAULT_STALL_MS) {}

  /**
   * Schedules one storage call on behalf of `owner` (null: no transaction).
   * Answers what `run` answers. Rejects at once when `owner` has ended.
   */
  call<T>(owner: TransactionScope | null, run: () => Promise<T>): Promise<T> {
    return this.enqueue(owner, run) as Promise<T>;
  }

  /**
   * Runs `body` as a transaction inside `owner` (null: a top-level one):
   * `steps.begin`, the body, then `steps.commit`; when the body or the commit
   * fails, `steps.rollback` (whose own failure is ignored) and the body's or
   * the commit's error.
   */
  async transaction<T>(
    owner: TransactionScope | null,
    steps: TransactionSteps,
    body: (scope: TransactionScope) => Promise<T>,
  ): Promise<T> {
    const scope = new TransactionScope(owner, steps);
    await this.enqueue(owner, () => steps.begin(), (ok) => {
      if (ok) this.open.push(scope);
    });
    let result: T;
    try {
      result = await body(scope);
    } catch (error) {
      await this.finish(scope, () => steps.rollback());
      throw scope.stalled ? stalledError() : error;
    }
    try {
      await this.enqueue(scope, () => steps.commit(), (ok) => {
        if (ok) this.close(scope);
      });
    } catch (error) {
      await this.finish(scope, () => steps.rollback());
      throw scope.stalled ? stalledError() : error;
    }
    return result;
  }

  private finish(scope: TransactionScope, rollback: () => Promise<unknown>): Promise<void> {
    return this.enqueue(scope, rollback, () => this.close(scope)).then(
      () => undefined,
      () => undefined,
    );
  }

  private close(scope: TransactionScope): void {
    scope.ended = true;
    const index = this.open.lastIndexOf(scope);
    if (index >= 0) this.open.splice(index);
  }

  private enqueue(owner: TransactionScope | null, run: () => Promise<unknown>, after?: (ok: boolean) => void, first = false): Promise<unknown> {
    if (owner?.ended) return Promise.reject(owner.stalled ? stalledError() : new StorageQueueError("TRANSACTION_ENDED", ENDED_TEXT));
    return new Promise((resolve, reject) => {
      const job = { owner, run, after, resolve, reject };
      if (first) this.jobs.unshift(job);
      else this.jobs.push(job);
      this.pump();
    });
  }

  private pump(): void {
    if (this.running) return;
    const current = this.open.at(-1) ?? null;
    const index = this.jobs.findIndex((job) => job.owner === current);
    if (index < 0) {
      if (this.jobs.length > 0) this.armStallTimer();
      return;
    }
    this.disarmStallTimer();
    const job = this.jobs.splice(index, 1)[0];
    this.running = true;
    let pending: Promise<unknown>;
    try {
      pending = job.run();
    } catch (error) {
      pending = Promise.reject(error);
    }
    pending
      .then(
        (value) => {
          job.after?.(true);
          job.resolve(value);
        },
        (error) => {
          job.after?.(false);
          job.reject(error);
        },
      )
      .finally(() => {
        this.running = false;
        this.pump();
      });
  }

  // Every waiting call is blocked by an open transaction that has nothing in
  // flight. When that lasts, the transaction is most likely waiting on one of
  // the blocked calls (its body used an outside handle). The breaker rolls
  // the whole open stack back and ends it, ahead of every waiting call, which
  // then all run: the stalled body sees its later calls fail, its caller gets
  // the stall error, and no one else is failed for it.
  private armStallTimer(): void {
    if (this.stallTimer !== null) return;
    this.stallTimer = setTimeout(() => {
      this.stallTimer = null;
      if (this.running) return;
      const current = this.open.at(-1) ?? null;
      if (current === null || this.jobs.some((job) => job.owner === current)) return;
      const outermost = this.open[0];
      const ended = new Set(this.open.splice(0));
      for (const scope of ended) {
        scope.stalled = true;
        scope.ended = true;
      }
      // Calls the stalled stack itself still had waiting fail with it.
      for (const job of this.jobs.filter((waiting) => waiting.owner !== null && ended.has(waiting.owner))) {
        this.jobs.splice(this.jobs.indexOf(job), 1);
        job.reject(stalledError());
      }
      this.enqueue(null, () => outermost.steps.rollback(), undefined, true).catch((error: unknown) =>
        console.error("[storage] 回滚停滞的事务失败:", error),
      );
    }, this.stallMs);
  }

  private disarmStallTimer(): void {
    if (this.stallTimer === null) return;
    clearTimeout(this.stallTimer);
    this.stallTimer = null;
  }
}
