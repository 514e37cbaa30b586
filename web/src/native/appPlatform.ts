// Which platform the page runs on, as the native side answers it.

import { invoke } from "../lib/shellBridge";

export type PlatformId = "android" | "ios" | "desktop" | "web";

/** The platform, asked anew at every call; "web" whenever the question fails. */
export async function getAppPlatform(): Promise<PlatformId> {
  try {
    const answer = await invoke<unknown>("app_platform");
    return answer === "android" || answer === "ios" || answer === "desktop" ? answer : "web";
  } catch {
    return "web";
  }
}
