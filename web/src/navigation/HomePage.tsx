import { useLayoutContext } from "../shell/layout/layoutContext";
import { ProductMark } from "../shell/ProductMark";
import { useMediaQuery, WIDE_LAYOUT_QUERY } from "../shell/useMediaQuery";
import { MePage } from "./MePage";
import { MobileNotesPage } from "./MobileNotesPage";

/** The route "/": on wide windows the page with no note open; otherwise the tab's notes or "我". */
export default function HomePage() {
  const layout = useLayoutContext();
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  if (isWide) {
    return (
      <div data-testid="home-page" className="flex h-full flex-col items-center justify-center gap-3 px-6 text-center">
        <ProductMark size={48} />
        <p className="text-base font-semibold text-neutral-800 dark:text-neutral-100">选择或新建一条笔记</p>
      </div>
    );
  }
  return (
    <div data-testid="home-page" className="h-full">
      {layout.mobileTab === "me" ? <MePage layout={layout} /> : <MobileNotesPage viewMode={layout.mobileTab} />}
    </div>
  );
}
