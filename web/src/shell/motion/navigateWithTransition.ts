import { useCallback } from "react";
import { flushSync } from "react-dom";
import { useNavigate, type NavigateOptions, type To } from "react-router";
import { matchesMediaQuery, REDUCED_MOTION_QUERY } from "../useMediaQuery";

type ViewTransitionDocument = Document & {
  startViewTransition?: (update: () => unknown) => unknown;
};

/**
 * Runs a navigation (or any change of what the main area shows) inside the
 * web view's view transition when it offers one and the user does not ask
 * for reduced motion; otherwise runs it directly.
 */
export function navigateWithTransition(change: () => void | Promise<void>): void {
  const doc = document as ViewTransitionDocument;
  if (typeof doc.startViewTransition !== "function" || matchesMediaQuery(REDUCED_MOTION_QUERY)) {
    void change();
    return;
  }
  doc.startViewTransition(() => {
    let result: void | Promise<void> = undefined;
    flushSync(() => {
      result = change();
    });
    return result;
  });
}

/** A navigate operation that goes through `navigateWithTransition`. */
export function useTransitionNavigate(): (to: To, options?: NavigateOptions) => void {
  const navigate = useNavigate();
  return useCallback(
    (to: To, options?: NavigateOptions) => navigateWithTransition(() => navigate(to, { ...options, flushSync: true })),
    [navigate],
  );
}
