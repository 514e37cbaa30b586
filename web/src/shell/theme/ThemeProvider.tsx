import { useCallback, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { DARK_SCHEME_QUERY, useMediaQuery } from "../useMediaQuery";
import { applyDarkMode, readColorScheme, writeColorScheme, type ColorScheme } from "./colorScheme";
import { ThemeContext, type ThemeValue } from "./themeContext";

/** Holds the colour scheme: stored choice, or the system's preference followed live. */
export function ThemeProvider({ children }: { children: ReactNode }) {
  const [scheme, setSchemeState] = useState<ColorScheme>(readColorScheme);
  const isSystemDark = useMediaQuery(DARK_SCHEME_QUERY);
  const isDark = scheme === "system" ? isSystemDark : scheme === "dark";

  useLayoutEffect(() => applyDarkMode(isDark), [isDark]);

  const setScheme = useCallback((next: ColorScheme) => {
    writeColorScheme(next);
    setSchemeState(next);
  }, []);

  const value = useMemo<ThemeValue>(() => ({ scheme, isDark, setScheme }), [scheme, isDark, setScheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
