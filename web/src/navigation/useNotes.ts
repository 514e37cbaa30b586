// The notes of the current workspace for every view, and the writes the
// views make. The list is read again from the store when the workspace
// changes, after each sync and after each note change; local writes patch it
// at once. Writes do nothing while the workspace is not writable.

import { useCallback, useEffect, useRef, useState } from "react";
import { useApp } from "../shell/app/appContext";
import { subscribeChatEvents } from "../store/chatEvents";
import type { ChatRecord } from "../store/records";
import { onSyncComplete } from "../sync/syncSignals";
import { dropNoteBefore, moveNoteInto, nudgeNote, type NoteOrderChange } from "./noteOrder";
import { applyNoteOrder, createNote, deleteNote, loadNotes, renameNote, type CreateNoteOptions } from "./noteWrites";
import { listedWorkspaces } from "./listedWorkspaces";
import { isWorkspaceWritable } from "./workspaces/workspaceRights";

export interface NotesValue {
  notes: ChatRecord[];
  isWritable: boolean;
  createChat(options?: CreateNoteOptions): Promise<ChatRecord | null>;
  renameChat(id: string, title: string): Promise<void>;
  moveChat(id: string, parent: string | null): Promise<void>;
  dropChat(id: string, parent: string | null, beforeId: string | null): Promise<void>;
  nudgeChat(id: string, delta: number): Promise<void>;
  deleteChat(id: string): Promise<void>;
}

const NO_NOTES: ChatRecord[] = [];

export function useNotes(workspaceId: string | null): NotesValue {
  const { workspaces } = useApp();
  // The list is kept with the workspace it belongs to, so another
  // workspace's notes never show while its own are loading.
  const [loaded, setLoaded] = useState<{ workspaceId: string | null; notes: ChatRecord[] }>({ workspaceId: null, notes: [] });
  const notes = loaded.workspaceId === workspaceId ? loaded.notes : NO_NOTES;
  const notesRef = useRef(notes);
  useEffect(() => {
    notesRef.current = notes;
  });
  const setNotes = useCallback((next: ChatRecord[]) => setLoaded({ workspaceId, notes: next }), [workspaceId]);
  const workspace = listedWorkspaces(workspaces).find((candidate) => candidate.id === workspaceId);
  const isWritable = workspaceId !== null && isWorkspaceWritable(workspace);

  useEffect(() => {
    if (!workspaceId) return;
    let isCurrent = true;
    // A load answered after a later one started is dropped, so an old list never wins.
    let latest = 0;
    const reload = () => {
      const ticket = ++latest;
      void loadNotes(workspaceId).then((loaded) => {
        if (isCurrent && loaded && ticket === latest) setNotes(loaded);
      });
    };
    reload();
    const stopSync = onSyncComplete(reload);
    const stopEvents = subscribeChatEvents(reload);
    return () => {
      isCurrent = false;
      stopSync();
      stopEvents();
    };
  }, [workspaceId, setNotes]);

  const keep = useCallback(
    (next: ChatRecord[] | null) => {
      if (next) setNotes(next);
    },
    [setNotes],
  );

  const applyOrder = useCallback(
    async (change: NoteOrderChange | null) => {
      if (isWritable) keep(await applyNoteOrder(notesRef.current, change));
    },
    [isWritable, keep],
  );

  const createChat = useCallback(
    async (options?: CreateNoteOptions) => {
      if (!workspaceId || !isWritable) return null;
      const created = await createNote(workspaceId, notesRef.current, options);
      if (!created) return null;
      setNotes(created.notes);
      return created.note;
    },
    [workspaceId, isWritable, setNotes],
  );

  const renameChat = useCallback(
    async (id: string, title: string) => {
      if (isWritable) keep(await renameNote(notesRef.current, id, title));
    },
    [isWritable, keep],
  );

  const deleteChat = useCallback(
    async (id: string) => {
      if (isWritable) keep(await deleteNote(notesRef.current, id));
    },
    [isWritable, keep],
  );

  const moveChat = useCallback(
    (id: string, parent: string | null) => (id === parent ? Promise.resolve() : applyOrder(moveNoteInto(notesRef.current, id, parent))),
    [applyOrder],
  );
  const dropChat = useCallback(
    (id: string, parent: string | null, beforeId: string | null) => applyOrder(dropNoteBefore(notesRef.current, id, parent, beforeId)),
    [applyOrder],
  );
  const nudgeChat = useCallback((id: string, delta: number) => applyOrder(nudgeNote(notesRef.current, id, delta)), [applyOrder]);

  return { notes, isWritable, createChat, renameChat, moveChat, dropChat, nudgeChat, deleteChat };
}
