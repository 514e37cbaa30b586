import { Navigate, useRouteError, type RouteObject } from "react-router";
import { AppLayout } from "../layout/AppLayout";
import { preloadEmptyChat } from "../../notePage/LazyEmptyChat";
import { chatPage } from "../../notePage/lazyChatPage";
import { lazyPage } from "./lazyPage";

const homePage = lazyPage(() => import("../../navigation/HomePage"));

/** Starts fetching the page of the current route while the start-up load runs. */
export function preloadRoutePage(hash: string = window.location.hash): void {
  if (hash.startsWith("#/chat/")) {
    chatPage.preload().catch(() => undefined);
    return;
  }
  homePage.preload().catch(() => undefined);
  // The wide home page is `EmptyChat`.
  preloadEmptyChat().catch(() => undefined);
}

// The router would otherwise catch render failures of the pages and show its
// own error page; handing them on lets the application's crash screen take them.
function RethrowRouteError(): never {
  throw useRouteError();
}

/** The two routes under one layout; any other path leads home. */
export const appRoutes: RouteObject[] = [
  {
    path: "/",
    element: <AppLayout />,
    errorElement: <RethrowRouteError />,
    children: [
      { index: true, element: <homePage.Page /> },
      { path: "chat/:id", element: <chatPage.Page /> },
      { path: "*", element: <Navigate to="/" replace /> },
    ],
  },
];
