import "./shell/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppTree } from "./shell/AppTree";
import { beginStartupLoad } from "./shell/app/AppProvider";
import { nativeStartupStore } from "./shell/app/nativeStartupStore";
import { installContextMenuGuard } from "./shell/contextMenuGuard";
import { AppErrorBoundary } from "./shell/crash/AppErrorBoundary";
import { runStartChecks } from "./shell/crash/safeMode";
import { getAppPlatform } from "./native/appPlatform";
import { wireApp } from "./appWiring";

/** Starts the application in the entry page's #root, once per page. */
export function startApp(): void {
  wireApp();

  // The web view's own menu shows only in text fields of a native window.
  void getAppPlatform().then((platform) => {
    if (platform !== "web") installContextMenuGuard();
  });

  runStartChecks();
  // The database opens while the interface is first drawn.
  const firstLoad = beginStartupLoad(nativeStartupStore);

  const root = document.getElementById("root");
  if (!root) throw new Error("the entry page has no #root element");
  root.replaceChildren();
  createRoot(root).render(
    <StrictMode>
      <AppErrorBoundary>
        <AppTree store={nativeStartupStore} firstLoad={firstLoad} />
      </AppErrorBoundary>
    </StrictMode>,
  );
}
