// Named secrets in the desktop keyring, through the shell's "keyring"
// plug-in. Outside the shell, or where the desktop offers no keyring, every
// call rejects; callers then keep their secrets in memory for the run.

import { hasShell, invoke } from "./shellBridge";

export class KeyringUnavailableError extends Error {
  readonly code = "KEYRING_UNAVAILABLE";
  constructor(cause: unknown) {
    super(`keyring unavailable: ${typeof cause === "string" ? cause : cause instanceof Error ? cause.message : String(cause)}`);
    this.name = "KeyringUnavailableError";
  }
}

/**
 * How long a call may wait for the keyring. A locked keyring asks its user
 * for a password; where nobody answers (no prompt can show), the caller goes
 * on without the keyring instead of waiting for ever.
 */
export const KEYRING_TIMEOUT_MS = 20_000;

async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  if (!hasShell()) throw new KeyringUnavailableError("not inside the desktop shell");
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(`no answer within ${KEYRING_TIMEOUT_MS / 1000} s`), KEYRING_TIMEOUT_MS);
  });
  try {
    return await Promise.race([invoke<T>(`plugin:keyring|${command}`, args), timeout]);
  } catch (error) {
    throw new KeyringUnavailableError(error);
  } finally {
    clearTimeout(timer);
  }
}

/** The secret stored under `name`, or null when there is none. */
export function readSecret(name: string): Promise<string | null> {
  return call<string | null>("get", { name });
}

/** Stores or replaces the secret under `name`. */
export async function storeSecret(name: string, secret: string): Promise<void> {
  await call<null>("set", { name, secret });
}

/** Removes the secret under `name`; an absent one is no error. */
export async function deleteSecret(name: string): Promise<void> {
  await call<null>("delete", { name });
}
