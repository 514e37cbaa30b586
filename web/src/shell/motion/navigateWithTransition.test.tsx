// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installMediaQueries, type MediaQueryControl } from "../testing/mediaQueries";
import { REDUCED_MOTION_QUERY } from "../useMediaQuery";
import { navigateWithTransition, useTransitionNavigate } from "./navigateWithTransition";

function offerViewTransitions(start: (update: () => unknown) => unknown) {
  Object.defineProperty(document, "startViewTransition", { value: start, configurable: true });
}

let media: MediaQueryControl | undefined;
afterEach(() => {
  cleanup();
  media?.restore();
  Reflect.deleteProperty(document, "startViewTransition");
});

describe("navigateWithTransition", () => {
  it.each([
    ["inside a view transition when offered", true, false, true],
    ["directly under reduced motion", true, true, false],
    ["directly when the web view has no view transitions", false, false, false],
  ])("runs the change %s", (_case, hasApi, isReduced, expectTransition) => {
    media = installMediaQueries({ [REDUCED_MOTION_QUERY]: isReduced });
    const start = vi.fn((update: () => unknown) => update());
    if (hasApi) offerViewTransitions(start);
    const change = vi.fn();
    navigateWithTransition(change);
    expect(change).toHaveBeenCalledOnce();
    expect(start).toHaveBeenCalledTimes(expectTransition ? 1 : 0);
  });

  it("navigates the router through the transition", async () => {
    media = installMediaQueries();
    let finished: unknown;
    offerViewTransitions((update) => {
      finished = update();
      return {};
    });
    function Page() {
      const navigate = useTransitionNavigate();
      return (
        <>
          <p data-testid="path">{useLocation().pathname}</p>
          <button onClick={() => navigate("/chat/9")}>open</button>
        </>
      );
    }
    const router = createMemoryRouter([{ path: "*", element: <Page /> }]);
    render(<RouterProvider router={router} />);
    fireEvent.click(screen.getByText("open"));
    await act(async () => {
      await finished;
    });
    expect(screen.getByTestId("path").textContent).toBe("/chat/9");
  });
});
