// What signing in and out asks of the entity sync engine. The engine lives
// in its own area and registers itself from the start-up wiring; until then
// a sign-in counts as the device's first account and starts nothing, and a
// sign-out only clears the tokens.

export type AccountAdoption = "first" | "same" | "needs-decision" | "switched";

export interface AccountSync {
  /** Ties the local data to `userId` (clearing it first when `discardLocal` and another user owned it). */
  adoptAccount(userId: string, discardLocal: boolean): Promise<AccountAdoption>;
  /** Local changes not yet on the server. */
  unsyncedSummary(): Promise<{ pendingCount: number; quarantinedCount: number }>;
  /** Rows of `workspaces`, deleted ones included. */
  localWorkspaceCount(): Promise<number>;
  /** One sync run. */
  sync(): Promise<void>;
  /** Starts the server's event stream. */
  startStream(): void;
  /** Forgets the sync state of the account that signed out. */
  resetSyncState(): Promise<void>;
}

let accountSync: AccountSync | null = null;

/** Registers the engine's account calls (once per page; a later call replaces it, for tests). */
export function registerAccountSync(service: AccountSync | null): void {
  accountSync = service;
}

export function registeredAccountSync(): AccountSync | null {
  return accountSync;
}

/** Thrown by a sign-in that would discard unsent local changes of another account. */
export class AccountSwitchRequiredError extends Error {
  readonly pendingCount: number;
  constructor(pendingCount: number) {
    super(`本机还有 ${pendingCount} 项改动未上传，切换账号会丢弃它们`);
    this.name = "AccountSwitchRequiredError";
    this.pendingCount = pendingCount;
  }
}
