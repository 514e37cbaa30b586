// The note page's route component comes in a chunk of its own; opening a
// note from a list starts fetching it together with the note's first screen.

import { lazyPage } from "../shell/router/lazyPage";

export const chatPage = lazyPage(() => import("./ChatPage"));
