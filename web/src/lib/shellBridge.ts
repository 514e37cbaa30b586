// The one typed wrapper of the desktop shell's page bridge (`window.__shell`).
// Nothing else in the front-end touches `window.__shell`. Tests give a page
// its own bridge with `setShellBridge`, so that several pages (devices) can
// live in one test process.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __shell?: ShellBridge;
  }
}

// The bridge set for this module instance; the window's when none is.
let injected: ShellBridge | null = null;

function windowBridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__shell;
}

function bridge(): ShellBridge {
  const shell = injected ?? windowBridge();
  if (!shell) throw new Error("desktop shell bridge is not available");
  return shell;
}

/**
 * Makes `shell` the bridge every later call of this module uses, in place of
 * `window.__shell`; null goes back to the window's. For tests, which set it
 * before the code under test runs.
 */
export function setShellBridge(shell: ShellBridge | null): void {
  injected = shell;
}

/** Whether the page runs inside the desktop shell. */
export function hasShell(): boolean {
  return (injected ?? windowBridge()) !== undefined;
}

/**
 * Calls a native command. Resolves with its JSON answer; rejects with the
 * command's error value (for the program's own commands, an error text).
 */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a native event; resolves with the function that ends it. */
export function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
  return bridge().listen(event, handler as (event: ShellEvent) => void);
}
