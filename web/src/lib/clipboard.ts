/**
 * Puts `text` on the clipboard; answers false when the web view refuses
 * (WebKitGTK does unless its clipboard setting is on) or has no clipboard.
 */
export async function writeClipboardText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
