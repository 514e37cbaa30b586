// Stands in for the accounts area's provider until that area provides it.
// There is no sign-in yet, so the session reads as signed out.

import type { ReactNode } from "react";

export function AuthProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function useAuthSession(): { isSignedIn: boolean } {
  return { isSignedIn: false };
}
