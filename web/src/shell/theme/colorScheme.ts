import { readStored, writeStored } from "../../lib/webStorage";

export type ColorScheme = "light" | "dark" | "system";

export const COLOR_SCHEME_KEY = "tarnwick.color-scheme";
export const LIGHT_THEME_COLOR = "#208AEF";
export const DARK_THEME_COLOR = "#0a0a0a";

/** The stored scheme; absent or unknown values mean "system". */
export function readColorScheme(): ColorScheme {
  const stored = readStored(COLOR_SCHEME_KEY);
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function writeColorScheme(scheme: ColorScheme): void {
  writeStored(COLOR_SCHEME_KEY, scheme);
}

/** Sets the `dark` class on the document element and the page's theme colour. */
export function applyDarkMode(isDark: boolean): void {
  const root = document.documentElement;
  root.classList.toggle("dark", isDark);
  root.style.colorScheme = isDark ? "dark" : "light";
  let meta = document.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
  if (!meta) {
    meta = document.createElement("meta");
    meta.name = "theme-color";
    document.head.appendChild(meta);
  }
  meta.content = isDark ? DARK_THEME_COLOR : LIGHT_THEME_COLOR;
}
