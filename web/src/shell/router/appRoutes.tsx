import { lazy } from "react";
import { Navigate, useRouteError, type RouteObject } from "react-router";
import { AppLayout } from "../layout/AppLayout";

const HomePage = lazy(() => import("../slots/HomePage"));
const ChatPage = lazy(() => import("../slots/ChatPage"));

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
      { index: true, element: <HomePage /> },
      { path: "chat/:id", element: <ChatPage /> },
      { path: "*", element: <Navigate to="/" replace /> },
    ],
  },
];
