// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { Suspense, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lazyPage } from "./lazyPage";

function Counter() {
  const [count, setCount] = useState(0);
  return <button onClick={() => setCount(count + 1)}>{`count ${count}`}</button>;
}

function deferred() {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<{ default: typeof Counter }>((ok, fail) => {
    resolve = () => ok({ default: Counter });
    reject = fail;
  });
  return { promise, resolve, reject };
}

afterEach(cleanup);

describe("lazyPage", () => {
  it("renders without the fallback once its code was fetched ahead", async () => {
    const load = vi.fn(async () => ({ default: Counter }));
    const page = lazyPage(load);
    await page.preload();
    render(
      <Suspense fallback={<p>载入中…</p>}>
        <page.Page />
      </Suspense>,
    );
    expect(screen.getByText("count 0")).toBeTruthy();
    expect(load).toHaveBeenCalledOnce();
  });

  it("shows the fallback while its code is on its way, and keeps the page's state afterwards", async () => {
    const code = deferred();
    const page = lazyPage(() => code.promise);
    const view = render(
      <Suspense fallback={<p>载入中…</p>}>
        <page.Page />
      </Suspense>,
    );
    expect(screen.getByText("载入中…")).toBeTruthy();
    await act(async () => code.resolve());
    act(() => screen.getByText("count 0").click());
    view.rerender(
      <Suspense fallback={<p>载入中…</p>}>
        <page.Page />
      </Suspense>,
    );
    expect(screen.getByText("count 1")).toBeTruthy();
  });

  it("fetches again after a failed fetch", async () => {
    const load = vi
      .fn<() => Promise<{ default: typeof Counter }>>()
      .mockRejectedValueOnce(new Error("offline"))
      .mockResolvedValue({ default: Counter });
    const page = lazyPage(load);
    await expect(page.preload()).rejects.toThrow("offline");
    await page.preload();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
