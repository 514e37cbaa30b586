import type { MobileTab } from "./layoutContext";

export interface LayoutBackState {
  isConflictsOpen: boolean;
  isSettingsOpen: boolean;
  isAuthOpen: boolean;
  isWide: boolean;
  isAtHome: boolean;
  mobileTab: MobileTab;
}

export type RootBackStep = "close-conflicts" | "close-settings" | "close-auth" | "show-list";

/** What the layout does with a back action no dialog consumed; null leaves it unconsumed. */
export function decideRootBack(state: LayoutBackState): RootBackStep | null {
  if (state.isConflictsOpen) return "close-conflicts";
  if (state.isSettingsOpen) return "close-settings";
  if (state.isAuthOpen) return "close-auth";
  if (!state.isWide && state.isAtHome && state.mobileTab !== "list") return "show-list";
  return null;
}
