// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { recordAiRunStatus } from "../ai/aiRuns";
import { messagesForChatView } from "../documents/content/chatViewMessages";
import { appendMessageToDoc } from "../documents/crdt/messageOps";
import { closeNoteDoc, openNoteDoc } from "../documents/crdt/openNoteDocs";
import { DOC_SCHEMA_VERSION, META_MAP, SCHEMA_VERSION_KEY } from "../documents/schema/noteDocLayout";
import { shareTestStore } from "../documents/testing/shareTestStore";
import { randomUuid } from "../lib/randomUuid";
import { getDatabase } from "../store/database";
import { addChat, addWorkspace, getChat } from "../store/localStore";
import { useChatMessages } from "./useChatMessages";

shareTestStore(["block_index", "chats", "workspaces", "ai_runs", "crdt_docs", "crdt_updates"]);

const opened: string[] = [];
afterEach(async () => {
  cleanup();
  for (const chatId of opened.splice(0)) await closeNoteDoc(chatId);
  await (await getDatabase()).execAsync("DROP TRIGGER IF EXISTS refuse_blocks");
});

async function newNote(): Promise<string> {
  const chatId = randomUuid();
  opened.push(chatId);
  await addWorkspace({ id: "w1", name: "空间", createdAt: 1, updatedAt: 1 });
  await addChat({ id: chatId, workspaceId: "w1", title: "新笔记", createdAt: 1, updatedAt: 1 });
  return chatId;
}

async function mount(chatId: string) {
  const hook = renderHook(() => useChatMessages(chatId));
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook;
}

const docTexts = async (chatId: string) => messagesForChatView(await openNoteDoc(chatId), chatId).map((message) => message.text);

/** Makes SQLite refuse every new message row, as a full disk would. */
const refuseBlockWrites = async () =>
  (await getDatabase()).execAsync(
    "CREATE TRIGGER refuse_blocks BEFORE INSERT ON block_index BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
  );

describe("useChatMessages", () => {
  it("sends into the store and the document, titling the note from its first message only", async () => {
    const chatId = await newNote();
    const { result } = await mount(chatId);
    await act(() => result.current.sendMessage("  一条二十五个字符长的第一条消息用来测试自动标题截断的  ", []));
    await act(() => result.current.sendMessage("second", []));
    expect(result.current.messages.map((message) => message.text)).toEqual(["一条二十五个字符长的第一条消息用来测试自动标题截断的", "second"]);
    expect(await docTexts(chatId)).toEqual(["一条二十五个字符长的第一条消息用来测试自动标题截断的", "second"]);
    expect((await getChat(chatId))?.title).toBe("一条二十五个字符长的第一条消息用来测试自…");
  });

  it("sends nothing without text or segments, and an image alone without a title", async () => {
    const chatId = await newNote();
    const { result } = await mount(chatId);
    await act(async () => expect(await result.current.sendMessage("   ", [])).toBeNull());
    await act(() => result.current.sendMessage("", [{ type: "image", localUri: "file:///a.png" }]));
    expect(result.current.messages).toHaveLength(1);
    expect((await getChat(chatId))?.title).toBe("新笔记");
  });

  it("keeps a message whose save failed as unsaved, and its retry stores that same message", async () => {
    const chatId = await newNote();
    const { result } = await mount(chatId);
    await refuseBlockWrites();
    let sent: Awaited<ReturnType<typeof result.current.sendMessage>> = null;
    await act(async () => {
      sent = await result.current.sendMessage("会丢吗", []);
    });
    expect(sent).toMatchObject({ unsaved: true, status: "failed" });
    expect(result.current.messages[0]).toMatchObject({ text: "会丢吗", unsaved: true });
    expect(await docTexts(chatId)).toEqual([]);

    // A reload from the document keeps the unsaved message on screen.
    await act(() => result.current.reload());
    expect(result.current.messages.map((message) => message.id)).toEqual([sent!.id]);

    await (await getDatabase()).execAsync("DROP TRIGGER refuse_blocks");
    await act(async () => expect(await result.current.retrySave(sent!.id)).toEqual({ ok: true }));
    expect(result.current.messages[0]).toMatchObject({ id: sent!.id, status: "unread" });
    expect(result.current.messages[0].unsaved).toBeUndefined();
    const rows = await (await getDatabase()).getAllAsync<{ id: string }>("SELECT id FROM block_index WHERE chatId = ?", [chatId]);
    expect(rows.map((row) => row.id)).toEqual([sent!.id]);
    expect(await docTexts(chatId)).toEqual(["会丢吗"]);
  });

  it("edits the document first and then the row; deletes from both", async () => {
    const chatId = await newNote();
    const { result } = await mount(chatId);
    await act(() => result.current.sendMessage("旧", []));
    const id = result.current.messages[0].id;
    await act(async () => expect(await result.current.editMessage(id, " 新 ", [{ type: "text", text: "新" }])).toEqual({ ok: true }));
    expect(result.current.messages[0]).toMatchObject({ text: "新", editedAt: expect.any(Number) });
    expect(await docTexts(chatId)).toEqual(["新"]);
    const row = await (await getDatabase()).getFirstAsync<{ text: string; editedAt: number }>("SELECT text, editedAt FROM block_index WHERE id = ?", [id]);
    expect(row).toMatchObject({ text: "新", editedAt: result.current.messages[0].editedAt });

    await act(async () => expect(await result.current.deleteMessage(id)).toEqual({ ok: true }));
    expect(result.current.messages).toEqual([]);
    expect(await docTexts(chatId)).toEqual([]);
  });

  it("leaves a read-only note's message and row as they were when an edit is refused", async () => {
    const chatId = await newNote();
    await appendMessageToDoc(chatId, { id: "m1", chatId, role: "user", text: "原文", timestamp: 5 });
    const doc = await openNoteDoc(chatId);
    doc.transact(() => doc.getMap(META_MAP).set(SCHEMA_VERSION_KEY, DOC_SCHEMA_VERSION + 1));
    const { result } = await mount(chatId);
    await act(async () => expect((await result.current.editMessage("m1", "改了")).ok).toBe(false));
    expect(result.current.messages[0]).toMatchObject({ text: "原文" });
    expect(result.current.messages[0].editedAt).toBeUndefined();
    expect(await docTexts(chatId)).toEqual(["原文"]);
  });

  it("shows the latest AI run status of each message and records new ones", async () => {
    const chatId = await newNote();
    await appendMessageToDoc(chatId, { id: "m1", chatId, role: "user", text: "问题", timestamp: 5 });
    await recordAiRunStatus(chatId, "m1", "judging");
    await recordAiRunStatus(chatId, "m1", "failed");
    const { result } = await mount(chatId);
    expect(result.current.messages[0].status).toBe("failed");
    await act(() => result.current.updateMessageStatus("m1", "generating"));
    const { result: again } = await mount(chatId);
    expect(again.current.messages[0].status).toBe("generating");
  });

  it("shows the last 50 messages and widens the window by 50", async () => {
    const chatId = await newNote();
    for (let index = 0; index < 120; index += 1) {
      await appendMessageToDoc(chatId, { id: `m${index}`, chatId, role: "user", text: `第${index}条`, timestamp: 1000 + index });
    }
    const { result } = await mount(chatId);
    expect(result.current.messages).toHaveLength(50);
    expect(result.current.messages[0].text).toBe("第70条");
    expect(result.current.hasMore).toBe(true);
    act(() => result.current.loadMore());
    act(() => result.current.loadMore());
    expect(result.current.messages).toHaveLength(120);
    expect(result.current.hasMore).toBe(false);
  });

  it("sets a transcript on every message holding the clip", async () => {
    const chatId = await newNote();
    const { result } = await mount(chatId);
    await act(() => result.current.sendMessage("🎙 0:03", [{ type: "audio", audioId: "a1", duration: 3 }]));
    await act(() => result.current.updateAudioTranscript("a1", "你好"));
    await act(() => result.current.toggleAudioTranscriptHidden("a1"));
    expect(result.current.messages[0].segments).toEqual([{ type: "audio", audioId: "a1", duration: 3, transcript: "你好", transcriptHidden: true }]);
    const row = await (await getDatabase()).getFirstAsync<{ segments: string }>("SELECT segments FROM block_index WHERE id = ?", [result.current.messages[0].id]);
    expect(JSON.parse(row!.segments)[0]).toMatchObject({ transcript: "你好", transcriptHidden: true });
  });
});
