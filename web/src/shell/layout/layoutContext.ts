import { useOutletContext } from "react-router";
import type { SettingsTab } from "../slots/layoutDialogs";

/** The tabs of narrow windows, in their order. */
export type MobileTab = "tree" | "list" | "me";

export const MOBILE_TABS: { tab: MobileTab; label: string }[] = [
  { tab: "tree", label: "树形" },
  { tab: "list", label: "列表" },
  { tab: "me", label: "我" },
];

export const DEFAULT_MOBILE_TAB: MobileTab = "list";

/** What the layout hands to the routed page. */
export interface LayoutContext {
  mobileTab: MobileTab;
  setMobileTab(tab: MobileTab): void;
  openAuth(): void;
  openSettings(tab?: SettingsTab): void;
  openConflicts(): void;
}

export function useLayoutContext(): LayoutContext {
  return useOutletContext<LayoutContext>();
}
