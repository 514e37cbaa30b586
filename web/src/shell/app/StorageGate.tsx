import type { ReactNode } from "react";
import { useApp } from "./appContext";
import { StorageFailureScreen } from "./StorageFailureScreen";
import { useStartupStore } from "./startupStoreContext";

/** While the local store has failed, shows the failure screen in place of everything below. */
export function StorageGate({ children }: { children: ReactNode }) {
  const { storageFailure, retrying, retryStorage } = useApp();
  const store = useStartupStore();
  if (!storageFailure) return <>{children}</>;
  return (
    <StorageFailureScreen
      failure={storageFailure}
      title={store.failureTitle(storageFailure.code)}
      retrying={retrying}
      onRetry={() => void retryStorage()}
    />
  );
}
