// One way of putting a thrown value into words, for every place that shows,
// logs or classifies one.

/**
 * The text of any thrown value: an error's message, a text unchanged, any
 * other value as JSON text or, when it cannot be serialised, its plain text
 * form.
 */
export function errorText(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // cyclic or otherwise unserialisable: fall through to the text form
  }
  return String(value);
}
