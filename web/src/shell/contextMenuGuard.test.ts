// @vitest-environment jsdom
import { afterAll, describe, expect, it } from "vitest";
import { installContextMenuGuard } from "./contextMenuGuard";

const uninstall = installContextMenuGuard();
afterAll(uninstall);

function contextMenuOn(html: string, selector: string): boolean {
  document.body.innerHTML = html;
  const target = document.body.querySelector(selector)!;
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("the context menu of a native window", () => {
  it.each([
    ["a paragraph", "<p>text</p>", "p", true],
    ["a button", "<button>x</button>", "button", true],
    ["a text field", "<input />", "input", false],
    ["a text area", "<textarea></textarea>", "textarea", false],
    ["a selection list", "<select><option>a</option></select>", "select", false],
    ["editable content", '<div contenteditable="true"><b>bold</b></div>', "b", false],
    ["content marked not editable", '<div contenteditable="false"><b>x</b></div>', "b", true],
  ])("on %s is cancelled: %s", (_case, html, selector, cancelled) => {
    expect(contextMenuOn(html, selector)).toBe(cancelled);
  });
});
