// `EmptyChat` comes in a chunk of its own ("empty-chat"): only a wide home
// page or a note that is missing needs it, and neither should wait for the
// other's code.

import { Suspense } from "react";
import { lazyPage } from "../shell/router/lazyPage";

const emptyChat = lazyPage(() => import("./EmptyChat"));

/** Starts fetching `EmptyChat`'s code; a failed fetch is tried again on the next call. */
export const preloadEmptyChat = emptyChat.preload;

/** `EmptyChat`, drawn at once when its code is there, else after a blank moment. */
export function LazyEmptyChat() {
  return (
    <Suspense fallback={<div className="h-full" />}>
      <emptyChat.Page />
    </Suspense>
  );
}
