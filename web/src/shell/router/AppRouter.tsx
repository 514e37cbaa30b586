import { useState } from "react";
import { createHashRouter } from "react-router";
import { RouterProvider } from "react-router/dom";
import { appRoutes } from "./appRoutes";

/** Routes on the URL's fragment ("#/", "#/chat/<id>"), so every page request names a real file. */
export function AppRouter() {
  const [router] = useState(() => createHashRouter(appRoutes));
  return <RouterProvider router={router} />;
}
