// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { randomUUID } from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setupSyncTestServer } from "../sync/testing/syncTestServer";

type RecordModule = typeof import("./useNoteRecord");

const sync = setupSyncTestServer();
let count = 0;

afterEach(() => {
  cleanup();
});

// One user's two devices holding the same note; `reader` has it open.
async function openOnTwoDevices() {
  const user = `record_${++count}`;
  const writer = await sync.device(user);
  const reader = await sync.device(user);
  const workspaceId = randomUUID();
  const chatId = randomUUID();
  await writer.store.addWorkspace({ id: workspaceId, name: "工作", createdAt: 1, updatedAt: 1 });
  await writer.store.addChat({ id: chatId, workspaceId, title: "新笔记", createdAt: 1, updatedAt: 1, messageCount: 0 });
  await writer.engine.sync();
  await reader.engine.bootstrap(workspaceId);
  const { useNoteRecord } = await reader.load<RecordModule>("notePage/useNoteRecord");
  const onDeleted = vi.fn();
  const hook = renderHook(() => useNoteRecord(chatId, null, { onDeleted }));
  await waitFor(() => expect(hook.result.current.chat?.title).toBe("新笔记"));
  return { writer, reader, chatId, hook, onDeleted };
}

describe("useNoteRecord", () => {
  it("shows the title a sync run brought, as the note lists do", async () => {
    const { writer, reader, chatId, hook } = await openOnTwoDevices();
    await writer.store.updateChat(chatId, { title: "另一台设备改的标题", updatedAt: Date.now() });
    await writer.engine.sync();
    await act(() => reader.engine.sync());
    await waitFor(() => expect(hook.result.current.chat?.title).toBe("另一台设备改的标题"));
    expect((await reader.store.getChats(hook.result.current.chat!.workspaceId)).map((chat) => chat.title)).toEqual(["另一台设备改的标题"]);
  });

  it("follows local writes and reports the note's deletion", async () => {
    const { reader, chatId, hook, onDeleted } = await openOnTwoDevices();
    await act(() => reader.store.updateChat(chatId, { title: "本机改的标题" }));
    await waitFor(() => expect(hook.result.current.chat?.title).toBe("本机改的标题"));
    expect(onDeleted).not.toHaveBeenCalled();
    await act(() => reader.store.deleteChat(chatId));
    expect(onDeleted).toHaveBeenCalledOnce();
  });
});
