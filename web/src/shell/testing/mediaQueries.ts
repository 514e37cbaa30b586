// A controllable `window.matchMedia` for tests under jsdom, which has none.

type Listener = (event: MediaQueryListEvent) => void;

export interface MediaQueryControl {
  /** Sets whether a query matches and tells its listeners. */
  set(query: string, matches: boolean): void;
  restore(): void;
}

export function installMediaQueries(initial: Record<string, boolean> = {}): MediaQueryControl {
  const matches = new Map(Object.entries(initial));
  const listeners = new Map<string, Set<Listener>>();
  const previous = window.matchMedia;

  window.matchMedia = (query: string) =>
    ({
      media: query,
      get matches() {
        return matches.get(query) ?? false;
      },
      onchange: null,
      addEventListener: (_type: string, listener: Listener) => {
        if (!listeners.has(query)) listeners.set(query, new Set());
        listeners.get(query)!.add(listener);
      },
      removeEventListener: (_type: string, listener: Listener) => listeners.get(query)?.delete(listener),
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => true,
    }) as unknown as MediaQueryList;

  return {
    set(query, value) {
      matches.set(query, value);
      for (const listener of listeners.get(query) ?? []) listener({ matches: value, media: query } as MediaQueryListEvent);
    },
    restore() {
      window.matchMedia = previous;
    },
  };
}
