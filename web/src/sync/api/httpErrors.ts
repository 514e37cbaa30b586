// The failures of a sync-server call, as `apiFetch` rejects with them.

/** The server's error envelope {error: {code, message, details}}. */
export interface ErrorEnvelope {
  error?: { code?: string; message?: string; details?: Record<string, unknown> };
  message?: string;
}

/** The server answered with a status that is not a success. */
export class HttpError extends Error {
  readonly status: number;
  /** The parsed error body; absent when it was empty or not JSON. */
  readonly body: unknown;
  /** Only for 429: the wait the server asked for, in seconds. */
  readonly retryAfterSeconds: number | undefined;
  /** The envelope's `code`, when the body carried one. */
  readonly code: string | undefined;

  constructor(status: number, message: string, body?: unknown, retryAfterSeconds?: number) {
    super(message);
    this.name = "HttpError";
    this.status = status;
    this.body = body;
    this.retryAfterSeconds = retryAfterSeconds;
    const code = (body as ErrorEnvelope | undefined)?.error?.code;
    this.code = typeof code === "string" ? code : undefined;
  }

  /** The envelope's `details`, when the body carried them. */
  get details(): Record<string, unknown> | undefined {
    const details = (this.body as ErrorEnvelope | undefined)?.error?.details;
    return details && typeof details === "object" ? details : undefined;
  }
}

/** A call that needs a sign-in was made without one; nothing was sent. */
export class NotSignedInError extends Error {
  readonly path: string;
  constructor(path: string) {
    super(`未登录，不发起请求：${path}`);
    this.name = "NotSignedInError";
    this.path = path;
  }
}

/** The server lacks the route family of this path; nothing was sent. */
export class RouteUnavailableError extends Error {
  readonly path: string;
  /** The first path that answered 404 without an envelope. */
  readonly cause: string | undefined;
  constructor(path: string, firstPath: string | undefined) {
    super(
      `服务端没有该端点，已停用：${path}` + (firstPath && firstPath !== path ? `（首个 404：${firstPath}）` : ""),
    );
    this.name = "RouteUnavailableError";
    this.path = path;
    this.cause = firstPath;
  }
}

/** A success answer that does not hold what the call needs; nothing was stored. */
export class InvalidAnswerError extends Error {
  readonly code = "INVALID_ANSWER";
  readonly path: string;
  constructor(path: string, what: string) {
    super(`服务器的回答无法使用（${path}）：${what}`);
    this.name = "InvalidAnswerError";
    this.path = path;
  }
}
