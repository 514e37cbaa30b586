// Replaced when the navigation area lands: a stand-in for its home page, the
// page's frame with the current workspace's name.

import { useApp } from "../app/appContext";
import { MOBILE_TABS, useLayoutContext } from "../layout/layoutContext";
import { PRODUCT_NAME, ProductMark } from "../ProductMark";
import { useMediaQuery, WIDE_LAYOUT_QUERY } from "../useMediaQuery";

export default function HomePage() {
  const { workspaces, currentWorkspaceId } = useApp();
  const { mobileTab } = useLayoutContext();
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  const current = workspaces.find((workspace) => workspace.id === currentWorkspaceId);
  const heading = isWide ? (current?.name ?? PRODUCT_NAME) : MOBILE_TABS.find((item) => item.tab === mobileTab)?.label;
  return (
    <div data-testid="home-page" className="flex h-full flex-col items-center justify-center gap-3 px-6 text-center">
      <ProductMark size={48} />
      <p className="text-base font-semibold text-neutral-800 dark:text-neutral-100">{heading}</p>
      {!isWide && current && <p className="text-xs text-neutral-500 dark:text-neutral-400">{current.name}</p>}
    </div>
  );
}
