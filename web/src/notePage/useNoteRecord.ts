// The open note's record, read from the local store: at open, after every
// change notice of the note, and after every sync run, which writes the
// server's version without a change notice. The note lists reload at the
// same moments, so the header and the lists show the same title.

import { useCallback, useEffect, useState } from "react";
import { subscribeChatEvents } from "../store/chatEvents";
import { getChat } from "../store/localStore";
import type { ChatRecord } from "../store/records";
import { onSyncComplete } from "../sync/syncSignals";

export interface NoteRecordOptions {
  /** Called when a change notice says the note was deleted. */
  onDeleted: () => void;
}

// A read that finds the record as shown keeps the shown object, so the page
// does not draw again (the opener's prefetched record is read once more at open).
const sameRecord = (a: ChatRecord | null, b: ChatRecord | null) => a === b || (a !== null && b !== null && JSON.stringify(a) === JSON.stringify(b));

export function useNoteRecord(chatId: string | null, initial: ChatRecord | null | undefined, { onDeleted }: NoteRecordOptions) {
  const [chat, setShownChat] = useState<ChatRecord | null>(initial ?? null);
  const [isLoading, setLoading] = useState(!initial);
  const setChat = useCallback((next: ChatRecord | null) => setShownChat((shown) => (sameRecord(shown, next) ? shown : next)), []);

  const reload = useCallback(async () => {
    if (!chatId) return;
    try {
      const next = await getChat(chatId);
      setChat(next);
    } catch (error) {
      console.error("加载笔记失败:", error);
    } finally {
      setLoading(false);
    }
  }, [chatId, setChat]);

  useEffect(() => {
    if (!chatId) return;
    let isActive = true;
    getChat(chatId)
      .then((next) => {
        if (isActive) setChat(next);
      })
      .catch((error: unknown) => console.error("加载笔记失败:", error))
      .finally(() => {
        if (isActive) setLoading(false);
      });
    return () => {
      isActive = false;
    };
  }, [chatId, setChat]);

  useEffect(() => {
    if (!chatId) return;
    const stopEvents = subscribeChatEvents((event) => {
      if (event.chatId !== chatId) return;
      if (event.type === "delete") onDeleted();
      else void reload();
    });
    const stopSync = onSyncComplete(() => void reload());
    return () => {
      stopEvents();
      stopSync();
    };
  }, [chatId, onDeleted, reload]);

  return { chat, isLoading, reload };
}
