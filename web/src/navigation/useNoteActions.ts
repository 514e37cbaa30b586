// The notes of the current workspace with the actions both layouts offer:
// open, create (refused with a toast in a read-only workspace) and delete
// after asking.

import { useCallback } from "react";
import { useApp } from "../shell/app/appContext";
import { useConfirm } from "../shell/dialog/confirmContext";
import { useToast } from "../shell/toast/toastContext";
import type { ChatRecord } from "../store/records";
import type { CreateNoteOptions } from "./noteWrites";
import { listedWorkspaces } from "./listedWorkspaces";
import { useNotes } from "./useNotes";
import { useOpenNote } from "./useOpenNote";
import { readOnlyReason } from "./workspaces/workspaceRights";

export function useNoteActions() {
  const { currentWorkspaceId, workspaces } = useApp();
  const notes = useNotes(currentWorkspaceId);
  const openNote = useOpenNote();
  const confirm = useConfirm();
  const toast = useToast();
  const { createChat, isWritable } = notes;

  /** Creates and opens a note; with `tellReadOnly` a read-only workspace says why instead. */
  const createAndOpen = useCallback(
    async (options: CreateNoteOptions, tellReadOnly: boolean) => {
      if (!isWritable) {
        if (tellReadOnly) {
          const workspace = listedWorkspaces(workspaces).find((candidate) => candidate.id === currentWorkspaceId);
          toast.error(readOnlyReason(workspace) ?? "这个空间是只读的");
        }
        return;
      }
      const note = await createChat(options);
      if (note) await openNote(note.id);
    },
    [createChat, currentWorkspaceId, isWritable, openNote, toast, workspaces],
  );

  /** Asks, then deletes; answers whether the note was deleted. */
  const confirmDelete = useCallback(
    async (note: ChatRecord) => {
      const isConfirmed = await confirm({
        title: "删除笔记",
        message: `将删除「${note.title}」及其下所有内容，此操作不可恢复。`,
        confirmText: "删除",
        danger: true,
      });
      if (!isConfirmed) return false;
      await notes.deleteChat(note.id);
      return true;
    },
    [confirm, notes],
  );

  return { ...notes, openNote, createAndOpen, confirmDelete };
}
