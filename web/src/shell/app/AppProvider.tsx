import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { markBootFinished } from "../crash/bootFlags";
import { publishShellWorkspaces } from "../slots/publishedWorkspaces";
import { useSyncTriggers } from "../../sync/useSyncTriggers";
import { AppContext, type AppValue } from "./appContext";
import type { ShellStartupData, ShellStorageFailure, StartupStore } from "./startupStore";
import { StartupStoreContext } from "./startupStoreContext";
import { useAutomaticStorageRetry } from "./useAutomaticStorageRetry";
import { chooseWorkspace, keepOrFirstWorkspace } from "./workspaceChoice";

/**
 * Begins the page's first start-up load (boot stages reset, then the load).
 * The entry calls it before the first render, so the database opens while
 * the interface is drawn; `AppProvider` takes the result at mount.
 */
export function beginStartupLoad(store: StartupStore): Promise<ShellStartupData> {
  store.resetBootStage();
  const load = store.loadStartupData();
  // The provider reports the failure; until it mounts it is not unhandled.
  load.catch(() => undefined);
  return load;
}

/**
 * The application's data state: runs the start-up load once per page,
 * follows the store's workspace list and keeps the current workspace, and
 * holds the storage failure with its retry (by hand, and automatically for
 * the retryable failure kinds).
 */
export function AppProvider({
  store,
  firstLoad,
  children,
}: {
  store: StartupStore;
  /** The first start-up load when the entry began it already; else the provider begins it at mount. */
  firstLoad?: Promise<ShellStartupData>;
  children: ReactNode;
}) {
  const [isReady, setIsReady] = useState(false);
  const [storageFailure, setStorageFailure] = useState<ShellStorageFailure | null>(null);
  const [retrying, setRetrying] = useState(false);
  const workspaces = useSyncExternalStore(store.subscribeWorkspaceList, store.workspaceList);
  const [currentWorkspaceId, setCurrentWorkspaceId] = useState<string | null>(null);
  const { isOnline } = useSyncTriggers();

  const storeRef = useRef(store);
  const firstLoadRef = useRef(firstLoad);
  const started = useRef(false);
  const isRetrying = useRef(false);
  const currentRef = useRef<string | null>(null);
  useEffect(() => {
    currentRef.current = currentWorkspaceId;
  }, [currentWorkspaceId]);

  useEffect(() => {
    // Once per page, also under the double mount of strict mode.
    if (started.current) return;
    started.current = true;
    const startupStore = storeRef.current;
    (firstLoadRef.current ?? beginStartupLoad(startupStore))
      .then(
        (data) => {
          setCurrentWorkspaceId(chooseWorkspace(data));
          setStorageFailure(null);
        },
        (error: unknown) => {
          console.error("初始化失败:", error);
          setStorageFailure(startupStore.toStorageFailure(error));
        },
      )
      .finally(() => {
        setIsReady(true);
        markBootFinished();
      });
  }, []);

  const retryStorage = useCallback(async () => {
    if (isRetrying.current) return;
    isRetrying.current = true;
    setRetrying(true);
    const startupStore = storeRef.current;
    try {
      startupStore.resetBootStage({ retry: true });
      await startupStore.reopenDatabase();
      const data = await startupStore.loadStartupData();
      setCurrentWorkspaceId(chooseWorkspace(data, currentRef.current));
      setStorageFailure(null);
    } catch (error) {
      console.error("重试打开本地库失败:", error);
      setStorageFailure(startupStore.toStorageFailure(error));
    } finally {
      isRetrying.current = false;
      setRetrying(false);
    }
  }, []);

  useAutomaticStorageRetry(store, storageFailure, retryStorage, isRetrying);

  const refreshWorkspaces = useCallback(async () => {
    const list = await storeRef.current.readWorkspaces();
    setCurrentWorkspaceId((current) => keepOrFirstWorkspace(current, list));
  }, []);

  useEffect(() => publishShellWorkspaces(currentWorkspaceId, workspaces), [currentWorkspaceId, workspaces]);

  const value = useMemo<AppValue>(
    () => ({
      isReady,
      storageFailure,
      retrying,
      retryStorage,
      currentWorkspaceId,
      setCurrentWorkspaceId,
      workspaces,
      refreshWorkspaces,
      isOnline,
    }),
    [isReady, storageFailure, retrying, retryStorage, currentWorkspaceId, workspaces, refreshWorkspaces, isOnline],
  );
  return (
    <StartupStoreContext.Provider value={store}>
      <AppContext.Provider value={value}>{children}</AppContext.Provider>
    </StartupStoreContext.Provider>
  );
}
