import clsx from "clsx";
import { List, ListTree, User } from "lucide-react";
import { bottomChrome } from "./bottomChrome";
import { MOBILE_TABS, type MobileTab } from "./layoutContext";

const ICONS = { tree: ListTree, list: List, me: User } as const;

/** The bottom tab bar of narrow windows at the home page. */
export function MobileTabBar({ tab, onChange }: { tab: MobileTab; onChange: (tab: MobileTab) => void }) {
  return (
    <nav ref={bottomChrome} className="shrink-0 border-t border-neutral-200 bg-white pb-[var(--safe-bottom)] dark:border-neutral-800 dark:bg-neutral-900">
      <div className="flex h-14">
        {MOBILE_TABS.map(({ tab: item, label }) => {
          const Icon = ICONS[item];
          const isCurrent = item === tab;
          return (
            <button
              key={item}
              type="button"
              aria-current={isCurrent ? "page" : undefined}
              className={clsx(
                "tk-press flex flex-1 flex-col items-center justify-center gap-0.5 text-[11px]",
                isCurrent ? "font-medium text-sky-600 dark:text-sky-400" : "text-neutral-500 dark:text-neutral-400",
              )}
              onClick={() => onChange(item)}
            >
              <Icon size={20} aria-hidden="true" />
              {label}
            </button>
          );
        })}
      </div>
    </nav>
  );
}
