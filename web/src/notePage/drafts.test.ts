// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearDraft, flushDrafts, loadDraft, saveDraft } from "./drafts";
import { readLastChat, writeLastChat } from "./lastChat";
import { readNoteView, writeNoteView } from "./noteView";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  flushDrafts();
  vi.useRealTimers();
});

describe("drafts", () => {
  it("writes queued drafts together 400 ms after the first change", () => {
    saveDraft("n1", { text: "a", audio: [] });
    vi.advanceTimersByTime(200);
    saveDraft("n2", { text: "b", audio: [{ audioId: "c1", duration: 3 }] });
    expect(localStorage.getItem("tarnwick:draft:n1")).toBeNull();
    expect(loadDraft("n1")).toEqual({ text: "a", audio: [] });
    vi.advanceTimersByTime(200);
    expect(JSON.parse(localStorage.getItem("tarnwick:draft:n2")!)).toEqual({ text: "b", audio: [{ audioId: "c1", duration: 3 }] });
    expect(loadDraft("n1")).toEqual({ text: "a", audio: [] });
  });

  it("removes the key at once when the draft empties", () => {
    saveDraft("n1", { text: "a", audio: [] });
    flushDrafts();
    saveDraft("n1", { text: "", audio: [] });
    expect(localStorage.getItem("tarnwick:draft:n1")).toBeNull();
  });

  it("writes at once when the page is hidden", () => {
    saveDraft("n1", { text: "退出前", audio: [] });
    window.dispatchEvent(new Event("pagehide"));
    expect(localStorage.getItem("tarnwick:draft:n1")).toContain("退出前");
  });

  it("clearing drops a queued draft too", () => {
    saveDraft("n1", { text: "a", audio: [] });
    clearDraft("n1");
    vi.advanceTimersByTime(1000);
    expect(localStorage.getItem("tarnwick:draft:n1")).toBeNull();
  });

  it.each([
    ["not JSON", "{", null],
    ["not an object", "3", null],
    ["without text", '{"audio":[]}', null],
    ["with bad clips", '{"text":"t","audio":[{"duration":2},{"audioId":"","duration":1},{"audioId":"a","duration":"x"},7]}', { text: "t", audio: [{ audioId: "a", duration: 0 }] }],
    ["without clips", '{"text":"t"}', { text: "t", audio: [] }],
  ])("a stored draft %s reads as its fall-back", (_name, raw, expected) => {
    localStorage.setItem("tarnwick:draft:n1", raw);
    expect(loadDraft("n1")).toEqual(expected);
  });

  it("has no draft without a note", () => {
    expect(loadDraft(null)).toBeNull();
  });
});

describe("note view and last note", () => {
  it("stores the document view and removes the key for the chat view", () => {
    writeNoteView("n1", "document");
    expect(readNoteView("n1")).toBe("document");
    writeNoteView("n1", "chat");
    expect(localStorage.getItem("tarnwick:note-view:n1")).toBeNull();
    localStorage.setItem("tarnwick:note-view:n1", "Document");
    expect(readNoteView("n1")).toBe("chat");
  });

  it("reads the last note back, an empty one as none", () => {
    writeLastChat("n9");
    expect(readLastChat()).toBe("n9");
    localStorage.setItem("tarnwick:last-chat", "");
    expect(readLastChat()).toBeNull();
  });
});
