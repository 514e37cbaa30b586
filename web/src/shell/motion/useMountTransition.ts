import { useEffect, useState } from "react";
import { REDUCED_MOTION_QUERY, useMediaQuery } from "../useMediaQuery";

export interface MountTransition {
  mounted: boolean;
  exiting: boolean;
}

/**
 * Keeps content mounted while it animates out: opening mounts at once;
 * closing keeps it mounted with `exiting` true for `duration` ms, then
 * unmounts. With reduced motion closing unmounts at once.
 */
export function useMountTransition(open: boolean, duration = 200): MountTransition {
  const isReducedMotion = useMediaQuery(REDUCED_MOTION_QUERY);
  const [state, setState] = useState<MountTransition>({ mounted: open, exiting: false });

  // Derived from `open` during render, so the first frame after a change is already right.
  let next = state;
  if (open && (!state.mounted || state.exiting)) next = { mounted: true, exiting: false };
  else if (!open && state.mounted && !state.exiting) next = isReducedMotion ? { mounted: false, exiting: false } : { mounted: true, exiting: true };
  else if (!open && state.exiting && isReducedMotion) next = { mounted: false, exiting: false };
  if (next !== state) setState(next);

  useEffect(() => {
    if (!next.exiting) return;
    const timer = window.setTimeout(() => setState({ mounted: false, exiting: false }), duration);
    return () => window.clearTimeout(timer);
  }, [next.exiting, duration]);

  return next;
}
