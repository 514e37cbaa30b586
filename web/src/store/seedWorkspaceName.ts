import { readStored, writeStored } from "../lib/webStorage";
import { getAppPlatform } from "../native/appPlatform";
import { formatDeviceSpaceName } from "../native/deviceSpaceName";
import { getDeviceId } from "../native/deviceId";

const SEED_COUNTER_KEY = "tarnwick.seed_space_seq";

/**
 * The name for the next seed workspace of this device: the platform and a
 * piece of the device id, with " #n" from the second seed on. Counts the
 * seed in local storage; the counter never goes back.
 */
export async function nextSeedWorkspaceName(): Promise<string> {
  const stored = Number(readStored(SEED_COUNTER_KEY) ?? 0);
  const counter = (Number.isFinite(stored) && stored > 0 ? Math.floor(stored) : 0) + 1;
  writeStored(SEED_COUNTER_KEY, String(counter));
  const [platform, deviceId] = await Promise.all([getAppPlatform(), Promise.resolve(getDeviceId())]);
  return formatDeviceSpaceName(platform, deviceId, counter);
}
