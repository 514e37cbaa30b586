// This installation's device id: made on first use, kept in local storage
// and never changed.

import { randomUuid } from "../lib/randomUuid";
import { readStored, writeStored } from "../lib/webStorage";

const DEVICE_ID_KEY = "tarnwick.device_id";

// Where storage refuses writes, the page keeps one id for its whole life.
let pageDeviceId: string | null = null;

/** The device id (a UUID text). */
export function getDeviceId(): string {
  const stored = readStored(DEVICE_ID_KEY);
  if (stored) return stored;
  if (!pageDeviceId) pageDeviceId = randomUuid();
  writeStored(DEVICE_ID_KEY, pageDeviceId);
  return pageDeviceId;
}
