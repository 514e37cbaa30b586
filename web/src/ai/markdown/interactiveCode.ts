// The data of an interactive code fence as its placeholder carries it:
// standard base64 of the code's UTF-8 bytes.

export const INTERACTIVE_KINDS = ["html:interactive", "js:executable"] as const;

export function isInteractiveKind(lang: string): boolean {
  return (INTERACTIVE_KINDS as readonly string[]).includes(lang);
}

export function encodeInteractiveCode(code: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(code)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** The code, or null when the data is not base64 of UTF-8 text. */
export function decodeInteractiveCode(data: string): string | null {
  try {
    const binary = atob(data);
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}
