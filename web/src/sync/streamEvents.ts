// Reading the sync server's event stream (server-sent events): cutting the
// received text into events and telling what each one says.

export type StreamEvent =
  | { type: "data"; seq: number; crdtSeq: number; hasCrdtSeq: boolean }
  | { type: "comment"; text: string }
  | { type: "unrecognised" };

const sequence = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
};

/** What one event's text says; null when it is blank. */
export function parseStreamEvent(text: string): StreamEvent | null {
  if (text.trim() === "") return null;
  const data: string[] = [];
  let comment: string | null = null;
  for (const raw of text.split("\n")) {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (line.startsWith(":")) comment ??= line.slice(1).trim();
    else if (line.startsWith("data:")) data.push(line.slice(line.startsWith("data: ") ? 6 : 5));
  }
  if (data.length > 0) {
    try {
      const value: unknown = JSON.parse(data.join("\n"));
      if (value && typeof value === "object" && !Array.isArray(value)) {
        const signals = value as Record<string, unknown>;
        return { type: "data", seq: sequence(signals.seq), crdtSeq: sequence(signals.crdtSeq), hasCrdtSeq: Object.hasOwn(signals, "crdtSeq") };
      }
    } catch {
      // Garbage data: the caller runs a sync to see what changed.
    }
    return { type: "unrecognised" };
  }
  return comment !== null ? { type: "comment", text: comment } : { type: "unrecognised" };
}

/** Cuts complete events (ending in an empty line) off `buffer`; answers them and the rest that waits for more. */
export function splitStreamEvents(buffer: string): { events: string[]; rest: string } {
  const normalised = buffer.replace(/\r\n/g, "\n");
  const parts = normalised.split("\n\n");
  const rest = parts.pop() ?? "";
  return { events: parts, rest };
}
