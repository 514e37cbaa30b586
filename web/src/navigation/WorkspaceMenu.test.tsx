// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { runBackAction } from "../shell/back/backStack";
import { WorkspaceMenu } from "./WorkspaceMenu";

afterEach(cleanup);

function renderMenu() {
  const props = {
    workspaces: [
      { id: "w-work", name: "工作", noAccessAt: null },
      { id: "w-home", name: "生活", noAccessAt: 5 },
    ],
    currentId: "w-work",
    canDelete: true,
    onClose: vi.fn(),
    onSwitch: vi.fn(),
    onCreate: vi.fn(),
    onRename: vi.fn(),
    onCollaborate: vi.fn(),
    onDelete: vi.fn(),
  };
  const view = render(<WorkspaceMenu {...props} />);
  return { props, view };
}

describe("WorkspaceMenu", () => {
  it.each([
    ["Escape", () => fireEvent.keyDown(document.body, { key: "Escape" })],
    ["Escape from an item", () => fireEvent.keyDown(screen.getByRole("menuitem", { name: /新建工作空间/ }), { key: "Escape" })],
    ["a click outside", () => fireEvent.click(document.querySelector(".fixed.inset-0")!)],
    ["a back action", () => expect(runBackAction()).toBe("consumed")],
  ])("closes on %s", (_, dismiss) => {
    const { props } = renderMenu();
    dismiss();
    expect(props.onClose).toHaveBeenCalledOnce();
    expect(props.onSwitch).not.toHaveBeenCalled();
  });

  it("ignores other keys, and stops listening once closed", () => {
    const { props, view } = renderMenu();
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(props.onClose).not.toHaveBeenCalled();
    view.unmount();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(props.onClose).not.toHaveBeenCalled();
  });

});
