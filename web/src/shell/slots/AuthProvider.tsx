// Replaced when the accounts area lands: a stand-in for its provider. There
// is no sign-in yet, so the session reads as signed out.

import type { ReactNode } from "react";

export function AuthProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function useAuthSession(): { isSignedIn: boolean } {
  return { isSignedIn: false };
}
