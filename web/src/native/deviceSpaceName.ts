import type { PlatformId } from "./appPlatform";

const PLATFORM_LABELS: Readonly<Record<PlatformId, string>> = {
  desktop: "桌面",
  web: "浏览器",
  android: "安卓",
  ios: "iOS",
};

/**
 * The name of a device's seed workspace: the platform's label, " · ", the
 * first four letters or digits of the device id in lower case ("0000" when
 * it has none), and " #n" from the second seed on.
 */
export function formatDeviceSpaceName(platform: PlatformId, deviceId: string, n: number): string {
  const short = deviceId.replace(/[^A-Za-z0-9]/g, "").slice(0, 4).toLowerCase() || "0000";
  const label = PLATFORM_LABELS[platform] ?? PLATFORM_LABELS.web;
  return n > 1 ? `${label} · ${short} #${n}` : `${label} · ${short}`;
}
