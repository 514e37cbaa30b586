// Replaced when the media area lands: a stand-in for its shared audio
// player. Nothing plays, so the player bar shows nothing.

import type { ReactNode } from "react";

export function AudioPlayerProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function AudioPlayerBar(_props: { withBottomInset: boolean }) {
  return null;
}
