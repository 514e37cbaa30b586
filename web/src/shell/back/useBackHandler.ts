import { useEffect, useRef } from "react";
import { pushBackHandler } from "./backStack";

/** While `active`, a back action calls `onBack` and is consumed. */
export function useBackHandler(active: boolean, onBack: () => void): void {
  const onBackRef = useRef(onBack);
  useEffect(() => {
    onBackRef.current = onBack;
  });
  useEffect(() => {
    if (!active) return;
    return pushBackHandler(() => {
      onBackRef.current();
      return true;
    });
  }, [active]);
}
