import { AuthProvider } from "../accounts/AuthProvider";
import { OwnRoleRefresher } from "../navigation/workspaces/OwnRoleRefresher";
import { AppProvider } from "./app/AppProvider";
import type { ShellStartupData, StartupStore } from "./app/startupStore";
import { StorageGate } from "./app/StorageGate";
import { CrashNotice } from "./crash/CrashNotice";
import { SafeModeBanner } from "./crash/SafeModeBanner";
import { ConfirmProvider } from "./dialog/ConfirmProvider";
import { AppRouter } from "./router/AppRouter";
import { AudioPlayerProvider } from "../media/AudioPlayerProvider";
import {
  AgentAccessStarter,
  AppUpdateDialog,
  FrontEndUpdateDialog,
  OtaReadyNotifier,
} from "./slots/rootServices";
import { ThemeProvider } from "./theme/ThemeProvider";
import { ToastProvider } from "./toast/ToastProvider";

/** The application: providers outermost first, the root services, and the gated router. */
export function AppTree({ store, firstLoad }: { store: StartupStore; firstLoad?: Promise<ShellStartupData> }) {
  return (
    <ThemeProvider>
      <ToastProvider>
        <ConfirmProvider>
          <AuthProvider>
            <AppProvider store={store} firstLoad={firstLoad}>
              <AudioPlayerProvider>
                <div className="flex h-full flex-col">
                  <OtaReadyNotifier />
                  <FrontEndUpdateDialog />
                  <AppUpdateDialog />
                  <CrashNotice />
                  <SafeModeBanner />
                  <div className="min-h-0 flex-1">
                    <StorageGate>
                      <AgentAccessStarter />
                      <OwnRoleRefresher />
                      <AppRouter />
                    </StorageGate>
                  </div>
                </div>
              </AudioPlayerProvider>
            </AppProvider>
          </AuthProvider>
        </ConfirmProvider>
      </ToastProvider>
    </ThemeProvider>
  );
}
