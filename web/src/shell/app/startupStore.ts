// What the application shell needs of the local store, in one place: the
// shell is written against this, and one binding module connects it to the
// store.

export interface ShellWorkspace {
  id: string;
  name: string;
  /** `personal` or `shared`; missing means personal. */
  kind?: string | null;
  /** The user's role in a shared workspace, null while unknown. */
  role?: string | null;
  /** When the server refused this user access; null while accessible. */
  noAccessAt?: number | null;
  /** The owner's user id, once the server has said. */
  ownerId?: string | null;
}

export interface ShellStorageFailure {
  code: string;
  message: string;
  raw: string;
}

export interface ShellStartupData {
  workspaces: readonly ShellWorkspace[];
  recentChat: { workspaceId: string } | null;
}

/** The boot progress record, as far as the splash shows it. */
export interface ShellBootState {
  stage: string;
  /** A reading of `performance.now()` (ms) when this attempt began. */
  startedAt: number;
  attempt: number;
}

export interface ShellBootStageText {
  label: string;
  detail: string | null;
  /** 0..1 */
  progress: number;
}

export interface StartupStore {
  resetBootStage(options?: { retry?: boolean }): void;
  getBootState(): ShellBootState;
  subscribeBootState(listener: () => void): () => void;
  describeBootStage(state: ShellBootState): ShellBootStageText;
  reopenDatabase(): Promise<unknown>;
  loadStartupData(): Promise<ShellStartupData>;
  /** Reads the workspaces again into the workspace list and answers them. */
  readWorkspaces(): Promise<readonly ShellWorkspace[]>;
  /** The workspace list, updated on every workspace write; the same array until it changes. */
  workspaceList(): readonly ShellWorkspace[];
  subscribeWorkspaceList(listener: () => void): () => void;
  /** A live note by id, or null. */
  readNote(id: string): Promise<{ id: string; workspaceId: string } | null>;
  toStorageFailure(error: unknown): ShellStorageFailure;
  failureTitle(code: string): string;
  isRetryableStorageCode(code: string): boolean;
  isLimitedRetryStorageCode(code: string): boolean;
}
