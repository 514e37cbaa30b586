// Where the sync server is. A build setting of the front-end; the test
// build of the desktop program may hand the page another address (its test
// server on the loopback interface) through the global
// `__TARNWICK_API_BASE__`, as tests of the front-end do.

/** The sync server's origin: scheme and host, no trailing "/". */
export const API_BASE_URL: string = (import.meta.env.VITE_API_BASE_URL ?? "https://sync.tarnwick.app").replace(/\/+$/, "");

/** The origin every sync-server request goes to. */
export function getApiBase(): string {
  const override = (globalThis as { __TARNWICK_API_BASE__?: unknown }).__TARNWICK_API_BASE__;
  return typeof override === "string" && override ? override.replace(/\/+$/, "") : API_BASE_URL;
}
