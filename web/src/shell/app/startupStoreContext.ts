import { createContext, useContext } from "react";
import type { StartupStore } from "./startupStore";

export const StartupStoreContext = createContext<StartupStore | null>(null);

/** The store binding handed to `AppProvider`. Throws outside it. */
export function useStartupStore(): StartupStore {
  const store = useContext(StartupStoreContext);
  if (!store) throw new Error("useStartupStore 必须在 AppProvider 内使用");
  return store;
}
