// The server's one failure type. Handlers throw it; the request pipeline
// rolls the request's transaction back and answers the error envelope
// {error: {code, message, details}}.

export class ApiError extends Error {
  /**
   * @param {number} status HTTP status
   * @param {string} code upper-case word code the client branches on
   * @param {string} message text for the user
   * @param {Record<string, unknown>} [details] endpoint-specific facts
   * @param {Record<string, string>} [headers] extra response headers
   */
  constructor(status, code, message, details = {}, headers = {}) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.details = details;
    this.headers = headers;
  }
}

export function envelope(code, message, details = {}) {
  return { error: { code, message, details } };
}

// The code a bare status stands for, when a fault gives a status alone.
export function defaultCodeForStatus(status) {
  if (status === 400) return "SCHEMA_VIOLATION";
  if (status === 401) return "TOKEN_EXPIRED";
  if (status === 403) return "FORBIDDEN";
  if (status === 404) return "NOT_FOUND";
  if (status === 409) return "CONFLICT";
  if (status === 413) return "BATCH_TOO_LARGE";
  if (status === 429) return "RATE_LIMITED";
  if (status >= 500) return "INTERNAL";
  return "ERROR";
}

export function schemaViolation(field, message) {
  return new ApiError(400, "SCHEMA_VIOLATION", message ?? `请求参数不合法：${field}`, { field });
}
