// The message list of the open note: read from its document, written through
// the store and the document. Sends await both writes, so a message counts as
// sent only once it is stored; edits and deletes write the document first, so
// a document that refuses them leaves the store and the list as they were.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { recordAiRunStatus, type AiRunStatus } from "../ai/aiRuns";
import type { MessageRecord, Segment } from "../documents/content/messageRecord";
import { appendMessageToDoc, deleteMessageFromDoc, updateMessageInDoc } from "../documents/crdt/messageOps";
import { randomUuid } from "../lib/randomUuid";
import { addMessage, updateChat, updateMessageSegments, updateMessageText } from "../store/localStore";
import type { StoredSegment } from "../store/records";
import { automaticTitle } from "./automaticTitle";
import type { ChatMessage } from "./chatMessage";
import { readNoteMessages } from "./readNoteMessages";

import { MESSAGE_WINDOW } from "./readNoteMessages";

/** How a write of the list ended; the page tells the user. */
export type WriteOutcome = { ok: true } | { ok: false; error: unknown };

export interface ChatMessages {
  messages: ChatMessage[];
  loading: boolean;
  hasMore: boolean;
  /** Answers the new message, `unsaved` when its save failed; null when there was nothing to send. */
  sendMessage(text: string, segments: Segment[]): Promise<ChatMessage | null>;
  /** Saves a message whose save failed again, with the same id. */
  retrySave(messageId: string): Promise<WriteOutcome>;
  editMessage(messageId: string, text: string, segments?: Segment[]): Promise<WriteOutcome>;
  deleteMessage(messageId: string): Promise<WriteOutcome>;
  loadMore(): void;
  updateAudioTranscript(audioId: string, transcript: string): Promise<void>;
  toggleAudioTranscriptHidden(audioId: string): Promise<void>;
  updateMessageStatus(messageId: string, status: AiRunStatus): Promise<void>;
  reload(): Promise<void>;
  /** Reads the list again and answers whether it differed (and was replaced). */
  reloadIfChanged(): Promise<boolean>;
  /** Every loaded message, the window's and the earlier ones. */
  allMessages: ChatMessage[];
}

const comparable = (message: ChatMessage) =>
  JSON.stringify([message.id, message.text, message.status ?? null, message.editedAt ?? null, message.segments ?? null]);

function sameList(a: readonly ChatMessage[], b: readonly ChatMessage[]): boolean {
  return a.length === b.length && a.every((message, index) => comparable(message) === comparable(b[index]));
}

function toRecord(message: ChatMessage, extra: Partial<MessageRecord> = {}): MessageRecord {
  return {
    id: message.id,
    chatId: message.chatId,
    text: message.text,
    segments: message.segments ?? [],
    role: message.role,
    timestamp: message.timestamp,
    ...extra,
  };
}

function mapAudio(messages: ChatMessage[], audioId: string, change: (segment: Segment & { type: "audio" }) => Segment): ChatMessage[] {
  return messages.map((message) => {
    if (!message.segments?.some((segment) => segment.type === "audio" && segment.audioId === audioId)) return message;
    return {
      ...message,
      segments: message.segments.map((segment) => (segment.type === "audio" && segment.audioId === audioId ? change(segment) : segment)),
    };
  });
}

/**
 * The list of one note (the page is keyed by note, so the id never changes
 * while the hook lives). Results of loads that end after unmount are dropped.
 */
export function useChatMessages(chatId: string | null, initialMessages?: ChatMessage[]): ChatMessages {
  const [all, setAll] = useState<ChatMessage[]>(() => initialMessages ?? []);
  const [loading, setLoading] = useState(() => !initialMessages);
  const [windowSize, setWindowSize] = useState(MESSAGE_WINDOW);
  // The list as last set, for the writes that read it between renders.
  const current = useRef(all);
  const isMounted = useRef(true);

  const replace = useCallback((next: ChatMessage[] | ((previous: ChatMessage[]) => ChatMessage[])) => {
    const value = typeof next === "function" ? next(current.current) : next;
    current.current = value;
    setAll(value);
  }, []);

  useEffect(() => {
    isMounted.current = true;
    return () => {
      isMounted.current = false;
    };
  }, []);

  /** The document's list, with the messages shown but never stored kept at their place in time. */
  const read = useCallback(async (): Promise<ChatMessage[] | null> => {
    if (!chatId) return null;
    const stored = await readNoteMessages(chatId);
    if (!isMounted.current) return null;
    const storedIds = new Set(stored.map((message) => message.id));
    const unsaved = current.current.filter((message) => message.unsaved && !storedIds.has(message.id));
    return unsaved.length === 0 ? stored : [...stored, ...unsaved].sort((a, b) => a.timestamp - b.timestamp);
  }, [chatId]);

  const reload = useCallback(async () => {
    try {
      const next = await read();
      if (next) replace(next);
    } catch (error) {
      console.error("刷新消息失败:", error);
    }
  }, [read, replace]);

  const reloadIfChanged = useCallback(async () => {
    const next = await read();
    if (!next || sameList(next, current.current)) return false;
    replace(next);
    return true;
  }, [read, replace]);

  useEffect(() => {
    if (!chatId) return;
    let isCurrent = true;
    read()
      .then((next) => {
        // The opener's prefetch read the same document a moment ago: an
        // identical list keeps the first screen as drawn.
        if (isCurrent && next && !sameList(next, current.current)) replace(next);
      })
      .catch((error: unknown) => console.error("加载消息失败:", error))
      .finally(() => {
        if (isCurrent) setLoading(false);
      });
    return () => {
      isCurrent = false;
    };
  }, [chatId, read, replace]);

  const save = useCallback(
    async (message: ChatMessage, setsTitle: boolean): Promise<WriteOutcome> => {
      try {
        await addMessage({
          id: message.id,
          chatId: message.chatId,
          text: message.text,
          segments: message.segments as StoredSegment[] | undefined,
          role: message.role,
          timestamp: message.timestamp,
          editedAt: null,
          status: null,
        });
        await appendMessageToDoc(message.chatId, toRecord(message));
        replace((list) => list.map((entry) => (entry.id === message.id ? { ...entry, unsaved: undefined, status: entry.status === "failed" ? "unread" : entry.status } : entry)));
      } catch (error) {
        console.error("保存消息失败:", error);
        replace((list) => list.map((entry) => (entry.id === message.id ? { ...entry, unsaved: true, status: "failed" } : entry)));
        return { ok: false, error };
      }
      if (setsTitle) {
        try {
          await updateChat(message.chatId, { title: automaticTitle(message.text) });
        } catch (error) {
          console.error("设置笔记标题失败:", error);
        }
      }
      return { ok: true };
    },
    [replace],
  );

  const sendMessage = useCallback(
    async (text: string, segments: Segment[]): Promise<ChatMessage | null> => {
      const trimmed = text.trim();
      if (!chatId || (!trimmed && segments.length === 0)) return null;
      const isFirst = current.current.length === 0;
      const message: ChatMessage = {
        id: randomUuid(),
        chatId,
        role: "user",
        text: trimmed,
        segments,
        timestamp: Date.now(),
        status: "unread",
      };
      replace((list) => [...list, message]);
      const outcome = await save(message, isFirst && trimmed !== "");
      return outcome.ok ? message : { ...message, unsaved: true, status: "failed" };
    },
    [chatId, replace, save],
  );

  const retrySave = useCallback(
    async (messageId: string): Promise<WriteOutcome> => {
      const message = current.current.find((entry) => entry.id === messageId && entry.unsaved);
      if (!message) return { ok: true };
      const isFirst = current.current[0]?.id === messageId;
      return save(message, isFirst && message.text !== "");
    },
    [save],
  );

  const editMessage = useCallback(
    async (messageId: string, text: string, segments?: Segment[]): Promise<WriteOutcome> => {
      const trimmed = text.trim();
      const before = current.current.find((entry) => entry.id === messageId);
      if (!chatId || !trimmed || !before) return { ok: true };
      const editedAt = Date.now();
      const edited: ChatMessage = { ...before, text: trimmed, editedAt, ...(segments ? { segments } : {}) };
      replace((list) => list.map((entry) => (entry.id === messageId ? edited : entry)));
      try {
        await updateMessageInDoc(chatId, toRecord(edited, { updatedAt: editedAt, editedAt }));
      } catch (error) {
        console.error("[crdt] 编辑写入文档失败:", error);
        replace((list) => list.map((entry) => (entry.id === messageId ? before : entry)));
        return { ok: false, error };
      }
      try {
        await updateMessageText(messageId, trimmed, editedAt);
        if (segments) await updateMessageSegments(messageId, segments as StoredSegment[]);
      } catch (error) {
        // The document holds the edit; the next projection brings the row in line.
        console.error("编辑消息失败:", error);
      }
      return { ok: true };
    },
    [chatId, replace],
  );

  const deleteMessage = useCallback(
    async (messageId: string): Promise<WriteOutcome> => {
      const message = current.current.find((entry) => entry.id === messageId);
      if (!chatId || !message) return { ok: true };
      if (message.unsaved) {
        replace((list) => list.filter((entry) => entry.id !== messageId));
        return { ok: true };
      }
      try {
        await deleteMessageFromDoc(chatId, messageId);
      } catch (error) {
        console.error("删除消息失败:", error);
        return { ok: false, error };
      }
      replace((list) => list.filter((entry) => entry.id !== messageId));
      return { ok: true };
    },
    [chatId, replace],
  );

  const loadMore = useCallback(() => {
    if (loading) return;
    setWindowSize((size) => (current.current.length > size ? size + MESSAGE_WINDOW : size));
  }, [loading]);

  const writeAudioSegments = useCallback(
    async (audioId: string, change: (segment: Segment & { type: "audio" }) => Segment) => {
      const next = mapAudio(current.current, audioId, change);
      const changed = next.filter((message, index) => message !== current.current[index]);
      replace(next);
      try {
        for (const message of changed) await updateMessageSegments(message.id, message.segments as StoredSegment[]);
      } catch (error) {
        console.error("更新消息 segments 失败:", error);
      }
    },
    [replace],
  );

  const updateAudioTranscript = useCallback(
    (audioId: string, transcript: string) => writeAudioSegments(audioId, (segment) => ({ ...segment, transcript })),
    [writeAudioSegments],
  );

  const toggleAudioTranscriptHidden = useCallback(
    (audioId: string) => writeAudioSegments(audioId, (segment) => ({ ...segment, transcriptHidden: !segment.transcriptHidden })),
    [writeAudioSegments],
  );

  const updateMessageStatus = useCallback(
    async (messageId: string, status: AiRunStatus) => {
      replace((list) => list.map((entry) => (entry.id === messageId ? { ...entry, status } : entry)));
      if (!chatId) return;
      try {
        await recordAiRunStatus(chatId, messageId, status);
      } catch (error) {
        console.error("记录 AI 运行状态失败:", error);
      }
    },
    [chatId, replace],
  );

  const messages = useMemo(() => (all.length > windowSize ? all.slice(-windowSize) : all), [all, windowSize]);

  return {
    messages,
    allMessages: all,
    loading,
    hasMore: all.length > windowSize,
    sendMessage,
    retrySave,
    editMessage,
    deleteMessage,
    loadMore,
    updateAudioTranscript,
    toggleAudioTranscriptHidden,
    updateMessageStatus,
    reload,
    reloadIfChanged,
  };
}
