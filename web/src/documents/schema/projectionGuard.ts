// Marks document writes made by the projection itself. Yjs runs transactions
// and their observers synchronously, so an observer that sees the guard
// raised knows the change is the projection's own and must not schedule
// another projection.

let depth = 0;

/** True while a function run by `withProjectionGuard` is running. */
export function inProjection(): boolean {
  return depth > 0;
}

/**
 * Runs `fn` synchronously with the guard raised and lowers it again however
 * `fn` ends. No await may happen inside `fn`: the guard covers only
 * synchronous work.
 */
export function withProjectionGuard<T>(fn: () => T): T {
  depth += 1;
  try {
    return fn();
  } finally {
    depth -= 1;
  }
}
