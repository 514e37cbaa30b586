import { useEffect, useRef, type RefObject } from "react";
import type { ShellStorageFailure, StartupStore } from "./startupStore";

export const STORAGE_RETRY_INTERVAL_MS = 3000;
export const LIMITED_RETRY_ATTEMPTS = 3;

/**
 * The start-up's automatic retry: while `failure` holds a code the store
 * calls retryable, `retry` runs every 3000 ms (skipped while `isRetrying`);
 * a code it calls limited is tried at most 3 times, with no timer at all once
 * they are spent. The count starts afresh once the failure clears. Any other
 * failure waits for the user's retry.
 */
export function useAutomaticStorageRetry(
  store: StartupStore,
  failure: ShellStorageFailure | null,
  retry: () => Promise<void>,
  isRetrying: RefObject<boolean>,
): void {
  const limitedRetries = useRef(0);

  useEffect(() => {
    if (!failure) {
      limitedRetries.current = 0;
      return;
    }
    if (!store.isRetryableStorageCode(failure.code)) return;
    const isLimited = store.isLimitedRetryStorageCode(failure.code);
    if (isLimited && limitedRetries.current >= LIMITED_RETRY_ATTEMPTS) return;
    const timer = window.setInterval(() => {
      if (isRetrying.current) return;
      if (isLimited) {
        if (limitedRetries.current >= LIMITED_RETRY_ATTEMPTS) {
          window.clearInterval(timer);
          return;
        }
        limitedRetries.current += 1;
      }
      void retry();
    }, STORAGE_RETRY_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [store, failure, retry, isRetrying]);
}
