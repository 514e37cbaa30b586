import { LazyEmptyChat } from "../notePage/LazyEmptyChat";
import { useLayoutContext } from "../shell/layout/layoutContext";
import { useMediaQuery, WIDE_LAYOUT_QUERY } from "../shell/useMediaQuery";
import { MePage } from "./MePage";
import { MobileNotesPage } from "./MobileNotesPage";

/** The route "/": on wide windows the page with no note open; otherwise the tab's notes or "我". */
export default function HomePage() {
  const layout = useLayoutContext();
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  if (isWide) {
    return (
      <div data-testid="home-page" className="h-full">
        <LazyEmptyChat />
      </div>
    );
  }
  return (
    <div data-testid="home-page" className="h-full">
      {layout.mobileTab === "me" ? <MePage layout={layout} /> : <MobileNotesPage viewMode={layout.mobileTab} />}
    </div>
  );
}
