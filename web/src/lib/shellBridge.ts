// The one typed wrapper of the desktop shell's page bridge (`window.__shell`).
// Nothing else in the front-end touches `window.__shell`.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __shell?: ShellBridge;
  }
}

function bridge(): ShellBridge {
  const shell = typeof window === "undefined" ? undefined : window.__shell;
  if (!shell) throw new Error("desktop shell bridge is not available");
  return shell;
}

/** Whether the page runs inside the desktop shell. */
export function hasShell(): boolean {
  return typeof window !== "undefined" && window.__shell !== undefined;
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
