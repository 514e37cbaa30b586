import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Outlet, useLocation, useMatch, useNavigate } from "react-router";
import { LoginDialog } from "../../accounts/LoginDialog";
import { useApp } from "../app/appContext";
import { BootSplash } from "../app/BootSplash";
import { useStartupStore } from "../app/startupStoreContext";
import { installBackAction, setRootBackHandler } from "../back/backStack";
import { isSafeMode } from "../crash/safeMode";
import { AudioPlayerBar } from "../../media/AudioPlayerProvider";
import { ConflictCenterDialog, SettingsDialog, type SettingsTab } from "../slots/layoutDialogs";
import { readLastChat, writeLastChat } from "../../notePage/lastChat";
import { getNoteMessagesReader } from "../slots/noteMessages";
import { Sidebar } from "../slots/Sidebar";
import { useMediaQuery, WIDE_LAYOUT_QUERY } from "../useMediaQuery";
import { registerConflictCentreOpener } from "./conflictCentre";
import { findLastNoteTarget } from "./lastNoteRestore";
import { DEFAULT_MOBILE_TAB, type LayoutContext, type MobileTab } from "./layoutContext";
import { MobileTabBar } from "./MobileTabBar";
import { decideRootBack } from "./rootBackDecision";
import { SidebarSkeleton } from "./SidebarSkeleton";
import { useMediaJobs } from "./useMediaJobs";

/** What a lazily loaded page shows until its code has arrived. */
export function RouteFallback() {
  return (
    <div className="tk-enter-fade flex h-full items-center justify-center text-xs text-neutral-400">载入中…</div>
  );
}

/**
 * The page frame of both routes: sidebar (wide windows) or bottom tabs
 * (narrow windows at the home page), the main column with the routed page,
 * and the dialogs the layout owns.
 */
export function AppLayout() {
  const { isReady, currentWorkspaceId } = useApp();
  const store = useStartupStore();
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  const location = useLocation();
  const navigate = useNavigate();
  const chatMatch = useMatch("/chat/:id");
  const selectedChatId = chatMatch?.params.id ?? null;
  const isAtHome = location.pathname === "/";

  const [mobileTab, setMobileTab] = useState<MobileTab>(DEFAULT_MOBILE_TAB);
  const [isAuthOpen, setIsAuthOpen] = useState(false);
  const [settings, setSettings] = useState<{ open: boolean; tab: SettingsTab }>({ open: false, tab: "general" });
  const [isConflictsOpen, setIsConflictsOpen] = useState(false);

  const openAuth = useCallback(() => setIsAuthOpen(true), []);
  const openSettings = useCallback((tab: SettingsTab = "general") => setSettings({ open: true, tab }), []);
  const closeSettings = useCallback(() => setSettings((current) => ({ ...current, open: false })), []);
  const openConflicts = useCallback(() => setIsConflictsOpen(true), []);

  useEffect(() => {
    const handleKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key === ",") {
        event.preventDefault();
        openSettings("general");
      }
    };
    window.addEventListener("keydown", handleKey);
    return () => window.removeEventListener("keydown", handleKey);
  }, [openSettings]);

  useEffect(() => {
    if (selectedChatId) writeLastChat(selectedChatId);
  }, [selectedChatId]);

  // The last opened note is reopened once per page, as soon as the data is ready.
  const hasTriedRestore = useRef(false);
  const restoreInput = useRef({ pathname: location.pathname, currentWorkspaceId });
  useEffect(() => {
    restoreInput.current = { pathname: location.pathname, currentWorkspaceId };
  });
  useEffect(() => {
    if (!isReady || hasTriedRestore.current) return;
    hasTriedRestore.current = true;
    void findLastNoteTarget({
      isSafeMode: isSafeMode(),
      pathname: restoreInput.current.pathname,
      currentWorkspaceId: restoreInput.current.currentWorkspaceId,
      readLastChat,
      readNote: (id) => store.readNote(id),
      readMessages: getNoteMessagesReader(),
    }).then((target) => {
      // The user may have moved on while the note was read.
      if (target && restoreInput.current.pathname === "/") navigate(target.path, { state: target.state });
    });
  }, [isReady, navigate, store]);

  useMediaJobs(isReady);

  const backState = useRef({ isConflictsOpen, isSettingsOpen: settings.open, isAuthOpen, isWide, isAtHome, mobileTab });
  useEffect(() => {
    backState.current = { isConflictsOpen, isSettingsOpen: settings.open, isAuthOpen, isWide, isAtHome, mobileTab };
  });
  useEffect(() => {
    installBackAction();
    setRootBackHandler(() => {
      switch (decideRootBack(backState.current)) {
        case "close-conflicts":
          setIsConflictsOpen(false);
          return true;
        case "close-settings":
          closeSettings();
          return true;
        case "close-auth":
          setIsAuthOpen(false);
          return true;
        case "show-list":
          setMobileTab("list");
          return true;
        default:
          return false;
      }
    });
    const withdrawOpener = registerConflictCentreOpener(openConflicts);
    return () => {
      setRootBackHandler(null);
      withdrawOpener();
    };
  }, [closeSettings, openConflicts]);

  const outletContext = useMemo<LayoutContext>(
    () => ({ mobileTab, setMobileTab, openAuth, openSettings, openConflicts }),
    [mobileTab, openAuth, openSettings, openConflicts],
  );

  const showTabBar = !isWide && isReady && isAtHome;

  return (
    <div className="flex h-full bg-white text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100">
      {isWide &&
        (isReady ? (
          <Sidebar
            selectedChatId={selectedChatId}
            onOpenSettings={() => openSettings("general")}
            onOpenAuth={openAuth}
            onOpenConflicts={openConflicts}
            onOpenWorkspaceCollab={() => openSettings("sync")}
          />
        ) : (
          <SidebarSkeleton />
        ))}
      <div className="flex min-w-0 flex-1 flex-col">
        <main className="app-main min-h-0 flex-1">
          {isReady ? (
            <Suspense fallback={<RouteFallback />}>
              <Outlet context={outletContext} />
            </Suspense>
          ) : (
            <div className="flex h-full flex-col">
              <div aria-hidden="true" className="flex h-12 shrink-0 items-center border-b border-neutral-100 px-4 dark:border-neutral-900">
                <div className="h-3.5 w-32 animate-pulse rounded bg-neutral-200 dark:bg-neutral-800" />
              </div>
              <div className="min-h-0 flex-1">
                <BootSplash />
              </div>
            </div>
          )}
        </main>
        <AudioPlayerBar withBottomInset={!showTabBar} />
        {showTabBar && <MobileTabBar tab={mobileTab} onChange={setMobileTab} />}
      </div>
      <LoginDialog open={isAuthOpen} onClose={() => setIsAuthOpen(false)} />
      <SettingsDialog
        open={settings.open}
        initialTab={settings.tab}
        onClose={closeSettings}
        onOpenAuth={() => {
          closeSettings();
          openAuth();
        }}
        onOpenConflicts={() => {
          closeSettings();
          openConflicts();
        }}
      />
      <ConflictCenterDialog open={isConflictsOpen} onClose={() => setIsConflictsOpen(false)} />
    </div>
  );
}
