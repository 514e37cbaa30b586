// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { node, p } from "../documents/testing/docBuilders";
import { MessageBlocks } from "./MessageBlocks";
import { storedEveryBlockKind } from "./testing/everyBlockKind";

const storedBlocks = storedEveryBlockKind;
const cell = (text: string) => node("table_cell", {}, p(text));

afterEach(cleanup);

describe("MessageBlocks over a document of every block kind", () => {
  it("draws the blocks in order, one drawing per kind", () => {
    const { container } = render(<MessageBlocks blocks={storedBlocks()} />);
    const text = container.textContent ?? "";
    const order = ["bold", "level five", "bullet", "quoted", "let a = 1;", "done", "in a section", "a note", "hidden inside", "head", "left", "图片未同步", "语音", "[卡片]", "[同步块]", "kanban", "[kanban_board]"];
    const positions = order.map((piece) => text.indexOf(piece));
    expect(positions.every((position) => position >= 0)).toBe(true);
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
  });

  it("applies the marks and links only web and mail addresses, opening a new window without referrer", () => {
    render(<MessageBlocks blocks={storedBlocks()} />);
    expect(screen.getByText("bold").closest("strong")).not.toBeNull();
    expect(screen.getByText("italic").closest("em")).not.toBeNull();
    expect(screen.getByText("code").closest("code")).not.toBeNull();
    const both = screen.getByText("both");
    expect([both.closest("strong"), both.closest("em")].every(Boolean)).toBe(true);
    const web = screen.getByText("web").closest("a")!;
    expect([web.getAttribute("href"), web.getAttribute("target"), web.getAttribute("rel")]).toEqual(["https://example.com/a", "_blank", "noreferrer"]);
    expect(screen.getByText("mail").closest("a")?.getAttribute("href")).toBe("mailto:a@example.com");
    expect(screen.getByText("script").closest("a")).toBeNull();
    expect(screen.getByText("blank").closest("a")).toBeNull();
  });

  it.each([
    ["level five", "H3"],
    ["no level", "H1"],
    ["bad level", "H1"],
    ["level two", "H2"],
  ])("draws the heading %s as %s", (text, tag) => {
    render(<MessageBlocks blocks={storedBlocks()} />);
    expect(screen.getByText(text).closest("h1, h2, h3")?.tagName).toBe(tag);
  });

  it("numbers ordered lists from their order, else from 1", () => {
    render(<MessageBlocks blocks={storedBlocks()} />);
    expect(screen.getByText("fourth").closest("ol")?.getAttribute("start")).toBe("4");
    expect(screen.getByText("first").closest("ol")?.getAttribute("start")).toBe("1");
    expect(screen.getByText("bullet").closest("ul")).not.toBeNull();
  });

  it("draws code pre-formatted, and an empty code block as one blank", () => {
    const { container } = render(<MessageBlocks blocks={storedBlocks()} />);
    const codes = Array.from(container.querySelectorAll("pre > code"), (code) => code.textContent);
    expect(codes).toEqual(["let a = 1;\nlet b = 2;", " "]);
  });

  it("ticks and strikes through done to-dos only", () => {
    const { container } = render(<MessageBlocks blocks={storedBlocks()} />);
    const [done, open] = Array.from(container.querySelectorAll("[data-checked]"));
    expect([done.getAttribute("data-checked"), done.textContent]).toEqual(["true", "✓done"]);
    expect(done.querySelector(".line-through")).not.toBeNull();
    expect([open.getAttribute("data-checked"), open.textContent]).toEqual(["false", "open"]);
    expect(open.querySelector(".line-through")).toBeNull();
  });

  it.each([
    ["a note", "info", "💡"],
    ["a warning", "warn", "⚠️"],
    ["a success", "success", "✅"],
    ["a danger", "danger", "⛔"],
  ])("draws the callout %s in the %s tone", (text, tone, emoji) => {
    render(<MessageBlocks blocks={storedBlocks()} />);
    const callout = screen.getByText(text).closest("[data-tone]")!;
    expect(callout.getAttribute("data-tone")).toBe(tone);
    expect(callout.textContent).toBe(emoji + text);
  });

  it("draws tables with header cells, at least the width of four columns of 5.5 rem", () => {
    render(<MessageBlocks blocks={storedBlocks()} />);
    const table = screen.getByText("head").closest("table")!;
    expect(table.style.minWidth).toBe("22rem");
    expect(screen.getByText("head").closest("th, td")?.tagName).toBe("TH");
    expect(screen.getByText("c6").closest("th, td")?.tagName).toBe("TD");
  });

  it("sets the width of a table by its widest row, at least one cell", () => {
    const narrow = node("table", {}, node("table_row", {}, cell("only")));
    const empty = node("table", {});
    const { container } = render(<MessageBlocks blocks={[narrow, empty]} />);
    expect(Array.from(container.querySelectorAll("table"), (table) => table.style.minWidth)).toEqual(["5.5rem", "5.5rem"]);
  });

  it("shows media through the media views with their attributes", () => {
    const { container } = render(<MessageBlocks blocks={storedBlocks()} />);
    expect(container.querySelector("[data-image-sha256]")?.getAttribute("data-image-sha256")).toBe("");
    expect(container.querySelector("[data-audio-id]")?.getAttribute("data-audio-id")).toBe("clip-1");
  });

  it("shows unknown blocks with the upgrade hint unless they can be deleted", () => {
    const { container, rerender } = render(<MessageBlocks blocks={storedBlocks()} />);
    const boxes = () => Array.from(container.querySelectorAll("p"), (p) => p.textContent).filter((text) => text?.startsWith("当前版本不认识的块："));
    expect(boxes()).toEqual(["当前版本不认识的块：kanban", "当前版本不认识的块：未知块"]);
    expect(screen.getByText("three lanes")).toBeTruthy();
    expect(screen.getAllByText("升级客户端后可正常查看和编辑。")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "删除这个块" })).toBeNull();

    const onDeleteUnknown = vi.fn();
    rerender(<MessageBlocks blocks={storedBlocks()} onDeleteUnknown={onDeleteUnknown} />);
    // The block without an id still only hints.
    expect(screen.getAllByText("升级客户端后可正常查看和编辑。")).toHaveLength(1);
    fireEvent.click(within(container).getByRole("button", { name: "删除这个块" }));
    expect(onDeleteUnknown).toHaveBeenCalledWith("u1");
  });
});
