// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ThemeProvider } from "../../shell/theme/ThemeProvider";
import { ToastProvider } from "../../shell/toast/ToastProvider";
import { MarkdownView } from "./MarkdownView";

function show(text: string) {
  return render(
    <ThemeProvider>
      <ToastProvider>
        <MarkdownView text={text} />
      </ToastProvider>
    </ThemeProvider>,
  );
}

function clipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
}

afterEach(cleanup);

describe("MarkdownView", () => {
  it.each([
    ["takes", () => Promise.resolve(), "代码已复制"],
    ["refuses", () => Promise.reject(new Error("denied")), "复制失败：浏览器拒绝了剪贴板访问"],
  ])("copies a code block's text when the clipboard %s", async (_case, result, toastText) => {
    const writeText = vi.fn(result);
    clipboard(writeText);
    show("```ts\nconst x = 1;\n```");
    fireEvent.click(screen.getByRole("button", { name: "复制" }));
    expect(writeText).toHaveBeenCalledWith("const x = 1;\n");
    expect(await screen.findByText(toastText)).toBeTruthy();
  });

  it("mounts interactive frames once across re-renders of the same text", () => {
    const text = "```js:executable\nroot.textContent = 'x';\n```";
    const view = show(text);
    const frame = document.querySelector("iframe");
    expect(frame).not.toBeNull();
    view.rerender(
      <ThemeProvider>
        <ToastProvider>
          <MarkdownView text={text} />
        </ToastProvider>
      </ThemeProvider>,
    );
    expect(document.querySelectorAll("iframe")).toHaveLength(1);
    expect(document.querySelector("iframe")).toBe(frame);
  });

  it.each([
    ["a relative link", "[a](notes/a)", true],
    ["a fragment link", "[a](#x)", true],
    ["a blob link", '<a href="blob:tarnwick://app/1">a</a>', true],
    ["a web link", "[a](https://example.com)", false],
    ["a mail link", "[a](mailto:a@example.com)", false],
  ])("stops a click on %s from leaving the page: %s", (_case, text, stopped) => {
    show(text);
    let wasStopped: boolean | null = null;
    // Seen after the view's handler; then held back, as jsdom cannot navigate.
    const record = (event: Event) => {
      wasStopped = event.defaultPrevented;
      event.preventDefault();
    };
    document.addEventListener("click", record);
    fireEvent.click(screen.getByText("a"));
    document.removeEventListener("click", record);
    expect(wasStopped).toBe(stopped);
  });

  it("renders in the markdown body class", async () => {
    show("**hi**");
    await waitFor(() => expect(document.querySelector(".md-body strong")?.textContent).toBe("hi"));
  });
});
