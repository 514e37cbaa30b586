// Stands in for the native-services area's platform question until that area
// provides it; the shell imports it from here meanwhile.

import { invoke } from "../../lib/shellBridge";

export type PlatformId = "android" | "ios" | "desktop" | "web";

/** The platform the page runs on, asked anew at every call; "web" whenever the question fails. */
export async function getAppPlatform(): Promise<PlatformId> {
  try {
    const answer = await invoke<unknown>("app_platform");
    return answer === "android" || answer === "ios" || answer === "desktop" ? answer : "web";
  } catch {
    return "web";
  }
}
