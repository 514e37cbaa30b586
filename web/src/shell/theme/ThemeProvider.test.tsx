// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMediaQueries, type MediaQueryControl } from "../testing/mediaQueries";
import { DARK_SCHEME_QUERY } from "../useMediaQuery";
import { COLOR_SCHEME_KEY } from "./colorScheme";
import { useTheme } from "./themeContext";
import { ThemeProvider } from "./ThemeProvider";

function SchemeButtons() {
  const { scheme, isDark, setScheme } = useTheme();
  return (
    <div>
      <p>{`${scheme}:${isDark ? "dark" : "light"}`}</p>
      <button onClick={() => setScheme("dark")}>dark</button>
      <button onClick={() => setScheme("light")}>light</button>
      <button onClick={() => setScheme("system")}>system</button>
    </div>
  );
}

const themeColor = () => document.querySelector<HTMLMetaElement>('meta[name="theme-color"]')?.content;
const hasDarkClass = () => document.documentElement.classList.contains("dark");

let media: MediaQueryControl;
beforeEach(() => {
  localStorage.clear();
  media = installMediaQueries({ [DARK_SCHEME_QUERY]: false });
});
afterEach(() => {
  cleanup();
  media.restore();
  document.documentElement.classList.remove("dark");
});

describe("ThemeProvider", () => {
  it("follows the system scheme when none is stored, and changes with it", () => {
    render(
      <ThemeProvider>
        <SchemeButtons />
      </ThemeProvider>,
    );
    expect(screen.getByText("system:light")).toBeTruthy();
    expect(hasDarkClass()).toBe(false);
    expect(themeColor()).toBe("#208AEF");

    act(() => media.set(DARK_SCHEME_QUERY, true));
    expect(screen.getByText("system:dark")).toBeTruthy();
    expect(hasDarkClass()).toBe(true);
    expect(themeColor()).toBe("#0a0a0a");
  });

  it("stores a chosen scheme and applies it at once, whatever the system says", () => {
    render(
      <ThemeProvider>
        <SchemeButtons />
      </ThemeProvider>,
    );
    fireEvent.click(screen.getByText("dark"));
    expect(localStorage.getItem(COLOR_SCHEME_KEY)).toBe("dark");
    expect(hasDarkClass()).toBe(true);
    expect(themeColor()).toBe("#0a0a0a");

    act(() => media.set(DARK_SCHEME_QUERY, true));
    fireEvent.click(screen.getByText("light"));
    expect(hasDarkClass()).toBe(false);
  });

  it.each([
    ["dark", "dark:dark"],
    ["light", "light:light"],
    ["sepia", "system:light"],
  ])("starts from the stored %j as %s", (stored, shown) => {
    localStorage.setItem(COLOR_SCHEME_KEY, stored);
    render(
      <ThemeProvider>
        <SchemeButtons />
      </ThemeProvider>,
    );
    expect(screen.getByText(shown)).toBeTruthy();
  });
});
