import { createContext, useContext } from "react";
import type { ColorScheme } from "./colorScheme";

export interface ThemeValue {
  scheme: ColorScheme;
  isDark: boolean;
  setScheme(scheme: ColorScheme): void;
}

export const ThemeContext = createContext<ThemeValue | null>(null);

/** The colour scheme of the page. Throws outside `ThemeProvider`. */
export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme 必须在 ThemeProvider 内使用");
  return value;
}
