import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { createHashRouter, RouterProvider } from "react-router";
import { appRoutes, preloadRoutePage } from "./appRoutes";

// Lets a navigation run synchronously inside a view transition.
function flushRouterUpdate(update: () => unknown): undefined {
  flushSync(update);
  return undefined;
}

/** Routes on the URL's fragment ("#/", "#/chat/<id>"), so every page request names a real file. */
export function AppRouter() {
  const [router] = useState(() => createHashRouter(appRoutes));
  useEffect(() => preloadRoutePage(), []);
  return <RouterProvider router={router} flushSync={flushRouterUpdate} />;
}
