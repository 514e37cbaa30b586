// Answers of the server under test are read freely by the tests, which
// check their shape themselves.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Json = any;

export interface ApiAnswer {
  status: number;
  headers: Headers;
  json: Json;
  text: string;
}

export interface ApiCallOptions {
  token?: string;
  deviceId?: string;
  body?: unknown;
  headers?: Record<string, string>;
}

export interface AuthResult {
  accessToken: string;
  refreshToken: string;
  user: { id: string; username: string | null; phone: string | null; email: null; createdAt: number };
}

export declare class SyncServerProcess {
  readonly stateDir: string;
  readonly port: number;
  readonly baseUrl: string;
  /** The object store's own port (signed upload addresses); it changes with a restart. */
  readonly objectStoreUrl: string;
  /** What the process wrote to standard error so far. */
  readonly stderr: string;
  /** Settles when the current process exits. */
  readonly exited: Promise<{ code: number | null; signal: string | null }>;
  api(method: string, path: string, options?: ApiCallOptions): Promise<ApiAnswer>;
  control(method: string, path: string, body?: unknown): Promise<Json>;
  createUser(username: string, password?: string): Promise<AuthResult>;
  kill(): Promise<void>;
  restart(): Promise<SyncServerProcess>;
  stop(): Promise<void>;
}

export declare function startSyncServer(options?: { stateDir?: string; port?: number }): Promise<SyncServerProcess>;
