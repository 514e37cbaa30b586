// The writes the note views make, each answering the workspace's note list
// as it stands afterwards, so a view shows the change without waiting for the
// next load. Every failure is logged and answers null: the list stays, the
// action has no effect, and nothing reaches the crash notice.

import { randomUuid } from "../lib/randomUuid";
import { writeNoteView, type NoteView } from "../notePage/noteView";
import { readDefaultReplyMode } from "../shell/preferences/defaultReplyMode";
import { addChat, addMessage, applyChatOrder, deleteChat, getChats, updateChat } from "../store/localStore";
import type { ChatRecord, ReplyMode } from "../store/records";
import { WELCOME_TEXT } from "../store/startupData";
import { defaultNoteTitle, topSortOrder, type NoteOrderChange } from "./noteOrder";

export interface CreateNoteOptions {
  title?: string;
  description?: string;
  replyMode?: ReplyMode;
  openIn?: NoteView;
}

/** The live notes of the workspace, newest first; null when the store fails. */
export async function loadNotes(workspaceId: string): Promise<ChatRecord[] | null> {
  try {
    return await getChats(workspaceId);
  } catch (error) {
    console.error("加载聊天列表失败:", error);
    return null;
  }
}

/** Writes the order change in one transaction; null when there was nothing to write or it failed. */
export async function applyNoteOrder(notes: readonly ChatRecord[], change: NoteOrderChange | null): Promise<ChatRecord[] | null> {
  if (!change || change.updates.length === 0) return null;
  try {
    await applyChatOrder(change.updates);
  } catch (error) {
    console.error("保存笔记顺序失败:", error);
    return null;
  }
  const byId = new Map(change.updates.map((update) => [update.id, update]));
  return notes.map((note) => {
    const update = byId.get(note.id);
    if (!update) return note;
    return update.parentId !== undefined
      ? { ...note, sortOrder: update.sortOrder, parentId: update.parentId }
      : { ...note, sortOrder: update.sortOrder };
  });
}

/**
 * Adds a note first in the workspace. In the chat view it starts with the
 * assistant's welcome block; in the document view it starts empty.
 */
export async function createNote(
  workspaceId: string,
  notes: readonly ChatRecord[],
  options: CreateNoteOptions = {},
): Promise<{ note: ChatRecord; notes: ChatRecord[] } | null> {
  const now = Date.now();
  const note: ChatRecord = {
    id: randomUuid(),
    workspaceId,
    title: options.title ?? defaultNoteTitle(new Date(now)),
    description: options.description ?? "",
    replyMode: options.replyMode ?? readDefaultReplyMode(),
    sortOrder: topSortOrder(notes, null),
    createdAt: now,
    updatedAt: now,
    messageCount: 0,
  };
  try {
    await addChat(note);
    if (options.openIn === "document") {
      writeNoteView(note.id, "document");
      return { note, notes: [note, ...notes] };
    }
    await addMessage({ id: randomUuid(), chatId: note.id, text: WELCOME_TEXT, role: "assistant", timestamp: now });
  } catch (error) {
    console.error("创建聊天失败:", error);
    return null;
  }
  const opened: ChatRecord = { ...note, lastMessageText: WELCOME_TEXT, lastMessageTimestamp: now, messageCount: 1, updatedAt: now };
  return { note: opened, notes: [opened, ...notes] };
}

/** Renames the note; a blank title does nothing (null). */
export async function renameNote(notes: readonly ChatRecord[], id: string, title: string): Promise<ChatRecord[] | null> {
  const trimmed = title.trim();
  if (!trimmed) return null;
  try {
    await updateChat(id, { title: trimmed });
  } catch (error) {
    console.error("重命名聊天失败:", error);
    return null;
  }
  return notes.map((note) => (note.id === id ? { ...note, title: trimmed } : note));
}

/** Deletes this note only; its children stay and show at the top level. */
export async function deleteNote(notes: readonly ChatRecord[], id: string): Promise<ChatRecord[] | null> {
  try {
    await deleteChat(id);
  } catch (error) {
    console.error("删除聊天失败:", error);
    return null;
  }
  return notes.filter((note) => note.id !== id);
}
