// How a thrown value is put into words, for the crash log and the crash screen.

const UNKNOWN_ERROR = "未知错误";

/**
 * The readable message of any thrown value: an error's message (else its
 * name, else "未知错误"), a text unchanged, any other value as JSON text or,
 * when it cannot be serialised, its plain text form.
 */
export function errorMessageOf(value: unknown): string {
  if (value instanceof Error) return value.message || value.name || UNKNOWN_ERROR;
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // cyclic or otherwise unserialisable: fall through to the text form
  }
  return String(value);
}

/** The stack of an error object, when it has one. */
export function errorStackOf(value: unknown): string | undefined {
  if (value instanceof Error && typeof value.stack === "string" && value.stack !== "") return value.stack;
  return undefined;
}
