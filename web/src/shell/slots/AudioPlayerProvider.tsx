// Stands in for the media area's shared audio player until that area
// provides it. Nothing plays, so the player bar shows nothing.

import type { ReactNode } from "react";

export function AudioPlayerProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function AudioPlayerBar(_props: { withBottomInset: boolean }) {
  return null;
}
