import { lazy, useState, type ComponentType } from "react";

export interface LazyPage {
  /** The page; suspends (showing the nearest fallback) only while its code is still on its way. */
  Page: ComponentType;
  /** Starts fetching the page's code; a failed fetch is tried again on the next call. */
  preload(): Promise<void>;
}

/**
 * A page whose code is fetched on first use or ahead of it. Once the code has
 * arrived the page renders directly, so a page fetched during the start-up
 * load never passes through the fallback (which, once shown, stays on screen
 * for a minimum time).
 */
export function lazyPage(load: () => Promise<{ default: ComponentType }>): LazyPage {
  let loaded: ComponentType | null = null;
  let loading: Promise<{ default: ComponentType }> | null = null;
  const fetchOnce = () =>
    (loading ??= load().then(
      (module) => {
        loaded = module.default;
        return module;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));
  const Suspending = lazy(fetchOnce);
  function Page() {
    // Chosen once per mount: switching later would remount the page and lose its state.
    const [Loaded] = useState(() => loaded);
    return Loaded ? <Loaded /> : <Suspending />;
  }
  return { Page, preload: () => fetchOnce().then(() => undefined) };
}
