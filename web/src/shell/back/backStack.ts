// The back stack: what a host's back key (or gesture) does. Open dialogs and
// menus push handlers; the layout sets the root decision. The desktop program
// never calls it (dialogs close through Escape and their buttons), but the
// same front-end runs in hosts that do.

/** Answers true when it consumed the back action. */
export type BackHandler = () => boolean;
export type BackResult = "consumed" | "back" | "exit";

const handlers: { handler: BackHandler }[] = [];
let rootHandler: BackHandler | null = null;

/** Pushes a handler on the stack; answers its (idempotent) removal. */
export function pushBackHandler(handler: BackHandler): () => void {
  const entry = { handler };
  handlers.push(entry);
  return () => {
    const index = handlers.indexOf(entry);
    if (index >= 0) handlers.splice(index, 1);
  };
}

/** Sets (or with null clears) the decision asked after every pushed handler. */
export function setRootBackHandler(handler: BackHandler | null): void {
  rootHandler = handler;
}

/**
 * Asks the pushed handlers, newest first, then the root handler. Unconsumed,
 * the answer is "back" inside the page's history and "exit" at the home page.
 */
export function runBackAction(fragment: string = window.location.hash): BackResult {
  for (let index = handlers.length - 1; index >= 0; index -= 1) {
    if (handlers[index].handler()) return "consumed";
  }
  if (rootHandler?.()) return "consumed";
  return fragment !== "" && fragment !== "#/" ? "back" : "exit";
}

declare global {
  interface Window {
    __tarnwickBackAction?: (fragment?: string) => BackResult;
  }
}

/** Publishes `runBackAction` for native hosts as `window.__tarnwickBackAction`. */
export function installBackAction(): void {
  window.__tarnwickBackAction = runBackAction;
}
