// One open note: its header, the conflict banner, the chat view (stream and
// composer) or the document view, and the information panel. Keyed by note
// id, so every note starts from a clean state.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Segment } from "../documents/content/messageRecord";
import { projectNote } from "../documents/crdt/noteDocRefresh";
import { openNoteDoc } from "../documents/crdt/openNoteDocs";
import { isDocWritable } from "../documents/schema/docVersion";
import { isWorkspaceWritable, readOnlyReason } from "../navigation/workspaces/workspaceRights";
import { useApp } from "../shell/app/appContext";
import { useConfirm } from "../shell/dialog/confirmContext";
import { bottomChrome } from "../shell/layout/bottomChrome";
import { useTransitionNavigate } from "../shell/motion/navigateWithTransition";
import { useToast } from "../shell/toast/toastContext";
import { deleteChat, getAudioRecord, updateChat } from "../store/localStore";
import type { ChatRecord } from "../store/records";
import { useChatAssistant } from "./chatAssistantPlace";
import type { ChatMessage } from "./chatMessage";
import { Composer } from "./Composer";
import { composerMedia } from "./composerServices";
import { DocumentView } from "./documentViewPlace";
import { clearDraft, loadDraft } from "./drafts";
import { NoteInfoPanel } from "./infoPanelPlace";
import { LazyEmptyChat } from "./LazyEmptyChat";
import { MessageStream, type MessageStreamHandle } from "./MessageStream";
import { NoteHeader } from "./NoteHeader";
import { NotePageSkeleton } from "./NotePageSkeleton";
import { readNoteView, writeNoteView, type NoteView } from "./noteView";
import { useChatMessages } from "./useChatMessages";
import { useMessageBlocks } from "./useMessageBlocks";
import { useNoteConflictCount } from "../sync/useConflictCount";
import { useNoteRecord } from "./useNoteRecord";
import { useNoteSyncRefresh } from "./useNoteSyncRefresh";
import { segmentsToText } from "./voiceMarkers";

const SCROLL_AFTER_SEND_MS = 60;
const SCROLL_AFTER_REPLY_MS = 80;

export interface NotePageProps {
  chatId: string | null;
  initial?: { chat: ChatRecord; messages: ChatMessage[] } | null;
  onOpenConflicts: () => void;
}

const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function NotePage({ chatId, initial, onOpenConflicts }: NotePageProps) {
  const { workspaces, isOnline } = useApp();
  const toast = useToast();
  const confirm = useConfirm();
  const navigate = useTransitionNavigate();

  const [view, setView] = useState<NoteView>(() => (chatId ? readNoteView(chatId) : "chat"));
  const [isInfoOpen, setInfoOpen] = useState(false);
  const [editing, setEditing] = useState<ChatMessage | null>(null);
  const [isDocReadOnly, setDocReadOnly] = useState(false);
  // Bumped to start the composer afresh when a retried message took its text along.
  const [composerKey, setComposerKey] = useState(0);
  const stream = useRef<MessageStreamHandle | null>(null);
  const handleStream = useCallback((handle: MessageStreamHandle | null) => {
    stream.current = handle;
  }, []);
  const list = useChatMessages(chatId, initial?.messages);
  const blocks = useMessageBlocks(chatId);
  const conflictCount = useNoteConflictCount(chatId);
  const assistant = useChatAssistant(chatId);
  const leaveDeleted = useCallback(() => navigate("/", { replace: true }), [navigate]);
  const { chat, isLoading: isChatLoading, reload: reloadChat } = useNoteRecord(chatId, initial?.chat, { onDeleted: leaveDeleted });

  useEffect(() => {
    if (!chatId) return;
    let isActive = true;
    openNoteDoc(chatId).then(
      (doc) => {
        if (isActive) setDocReadOnly(!isDocWritable(doc));
      },
      () => undefined,
    );
    return () => {
      isActive = false;
    };
  }, [chatId]);

  useNoteSyncRefresh(chatId, list.reloadIfChanged);

  const { updateMessageStatus, reload } = list;
  const onRunStatus = useCallback((messageId: string, status: Parameters<typeof updateMessageStatus>[1]) => void updateMessageStatus(messageId, status), [updateMessageStatus]);
  const onReplyDone = useCallback(() => {
    void reload();
    void reloadChat();
    setTimeout(() => stream.current?.scrollToBottom(true), SCROLL_AFTER_REPLY_MS);
  }, [reload, reloadChat]);

  // Messages whose last AI run failed are tried again once the page is up.
  const retryFailed = useRef(assistant.retryFailedMessages);
  useEffect(() => {
    retryFailed.current = assistant.retryFailedMessages;
  });
  useEffect(() => {
    if (!chatId) return;
    const frame = requestAnimationFrame(() => void retryFailed.current(onRunStatus, onReplyDone));
    return () => cancelAnimationFrame(frame);
  }, [chatId, onRunStatus, onReplyDone]);

  const wasOnline = useRef(isOnline);
  useEffect(() => {
    if (isOnline && !wasOnline.current) {
      void assistant.recoverWaitingMessages((messageId) => onRunStatus(messageId, "judging"));
      void assistant.retryFailedMessages(onRunStatus, onReplyDone);
    }
    wasOnline.current = isOnline;
  }, [assistant, isOnline, onReplyDone, onRunStatus]);

  const streamError = assistant.streamError;
  useEffect(() => {
    if (streamError) toast.error(streamError);
  }, [streamError, toast]);

  // Leaving the note from the document view writes its block index.
  const viewRef = useRef(view);
  useEffect(() => {
    viewRef.current = view;
  });
  useEffect(() => {
    if (!chatId) return;
    return () => {
      if (viewRef.current === "document") projectNote(chatId).catch((error: unknown) => console.error("[crdt] 离开笔记前投影失败:", error));
    };
  }, [chatId]);

  const workspace = useMemo(() => workspaces.find((entry) => entry.id === chat?.workspaceId), [chat?.workspaceId, workspaces]);
  const isEditable = isWorkspaceWritable(workspace);
  const canEditMessages = isEditable && !isDocReadOnly;

  if (!chatId) return <LazyEmptyChat />;
  if (!chat) return isChatLoading ? <NotePageSkeleton /> : <LazyEmptyChat />;

  const switchView = async () => {
    if (view === "chat") {
      setView("document");
      writeNoteView(chatId, "document");
      return;
    }
    await projectNote(chatId).catch((error: unknown) => console.error("[crdt] 关闭文档前投影失败:", error));
    setView("chat");
    writeNoteView(chatId, "chat");
    void list.reload();
  };

  const rename = async (title: string) => {
    try {
      await updateChat(chatId, { title, updatedAt: Date.now() });
      await reloadChat();
    } catch (error) {
      toast.error(errorText(error, "重命名失败"));
    }
  };

  const withTranscripts = async (segments: Segment[]): Promise<Segment[]> => {
    if (!segments.some((segment) => segment.type === "audio")) return segments;
    return Promise.all(
      segments.map(async (segment) => {
        if (segment.type !== "audio") return segment;
        const record = await getAudioRecord(segment.audioId).catch(() => null);
        return record?.transcript ? { ...segment, transcript: record.transcript } : segment;
      }),
    );
  };

  const send = async (text: string, composed: Segment[]): Promise<boolean> => {
    const segments = await withTranscripts(composed);
    const messageText = segments.some((segment) => segment.type === "audio") ? segmentsToText(segments) : text;
    if (editing) {
      const images = (editing.segments ?? []).filter((segment) => segment.type === "image");
      const outcome = await list.editMessage(editing.id, messageText, [...images, ...segments]);
      if (!outcome.ok) {
        toast.error(errorText(outcome.error, "编辑没能保存"));
        return false;
      }
      setEditing(null);
      return true;
    }
    if (assistant.isStreaming) return false;
    const history = list.allMessages;
    const message = await list.sendMessage(messageText, segments);
    if (!message) return false;
    if (message.unsaved) {
      toast.error("消息没存到本地，已标记为发送失败，请重试");
      return false;
    }
    void reloadChat();
    await assistant.smartSend(message, history, (status) => onRunStatus(message.id, status), onReplyDone, (chat.replyMode as "smart" | "always" | "silent" | null) ?? "smart");
    setTimeout(() => stream.current?.scrollToBottom(true), SCROLL_AFTER_SEND_MS);
    return true;
  };

  const retry = async (messageId: string) => {
    const message = list.allMessages.find((entry) => entry.id === messageId);
    if (!message?.unsaved) {
      void assistant.retryFailedMessages(onRunStatus, onReplyDone);
      return;
    }
    const outcome = await list.retrySave(messageId);
    if (!outcome.ok) {
      toast.error("消息没存到本地，已标记为发送失败，请重试");
      return;
    }
    // The composer still holds the text the failed send kept; it is stored now.
    if (loadDraft(chatId)?.text.trim() === message.text) {
      clearDraft(chatId);
      setComposerKey((key) => key + 1);
    }
    void assistant.smartSend({ ...message, unsaved: undefined, status: "unread" }, list.allMessages.filter((entry) => entry.id !== messageId), (status) => onRunStatus(messageId, status), onReplyDone, (chat.replyMode as "smart" | "always" | "silent" | null) ?? "smart");
  };

  const remove = async (messageId: string) => {
    const isConfirmed = await confirm({ title: "删除笔记", message: "确定删除这条内容吗？", confirmText: "删除", danger: true });
    if (!isConfirmed) return;
    const outcome = await list.deleteMessage(messageId);
    if (!outcome.ok) toast.error(errorText(outcome.error, "删除失败"));
  };

  const media = composerMedia();
  const transcribe = async (audioId: string) => {
    const record = await getAudioRecord(audioId).catch(() => null);
    if (!record) {
      toast.error("找不到这条音频的本地文件");
      return;
    }
    try {
      if (!media) throw new Error("转写失败");
      const transcript = await media.transcribeAudio(record.uri, record.duration);
      await list.updateAudioTranscript(audioId, transcript);
      toast.info("已生成占位转写（真实服务商尚未接入）");
    } catch (error) {
      toast.error(errorText(error, "转写失败"));
    }
  };

  const isComposerDisabled = !isEditable || (assistant.isStreaming && !editing);

  return (
    <div data-testid="note-page" className="flex h-full min-h-0 flex-col bg-neutral-50/60 dark:bg-neutral-950">
      <NoteHeader
        chat={chat}
        view={view}
        isInfoOpen={isInfoOpen}
        onBack={() => navigate("/")}
        onRename={rename}
        onSwitchView={() => void switchView()}
        onToggleInfo={() => setInfoOpen((open) => !open)}
      />
      {conflictCount > 0 && (
        <div role="status" className="flex items-center gap-3 border-b border-amber-200 bg-amber-50 px-4 py-2 text-sm text-amber-800 dark:border-amber-900/60 dark:bg-amber-950/50 dark:text-amber-200">
          <span className="min-w-0 flex-1">这条笔记有 {conflictCount} 处改动与其他设备冲突，待确认</span>
          <button type="button" onClick={onOpenConflicts} className="shrink-0 rounded-md bg-amber-600 px-2.5 py-1 text-xs font-medium text-white hover:bg-amber-700">
            去处理
          </button>
        </div>
      )}
      {view === "document" ? (
        <div className="min-h-0 flex-1 bg-white dark:bg-neutral-950">
          <DocumentView chatId={chatId} editable={isEditable} />
        </div>
      ) : (
        <>
          <MessageStream
            messages={list.messages}
            loading={list.loading}
            hasMore={list.hasMore}
            onLoadMore={list.loadMore}
            blocks={blocks}
            streaming={assistant.streamingMessage}
            onCancelStreaming={assistant.cancelStreaming}
            onEdit={canEditMessages ? (id) => setEditing(list.allMessages.find((entry) => entry.id === id) ?? null) : undefined}
            onDelete={(id) => void remove(id)}
            onRetry={(id) => void retry(id)}
            onTranscribe={(audioId) => void transcribe(audioId)}
            onToggleTranscript={(audioId) => void list.toggleAudioTranscriptHidden(audioId)}
            onHandle={handleStream}
          />
          <div ref={bottomChrome} className="shrink-0 px-3 pt-2 pb-[calc(0.75rem+var(--safe-bottom))] sm:px-5">
            <div className="mx-auto flex w-full max-w-3xl flex-col gap-2">
              {editing && (
                <div className="flex items-center gap-2 rounded-lg bg-sky-50 px-3 py-1.5 text-xs text-sky-700 dark:bg-sky-950/60 dark:text-sky-300">
                  <span className="flex-1">正在编辑一条笔记</span>
                  <button type="button" onClick={() => setEditing(null)} aria-label="退出编辑" title="退出编辑" className="rounded px-1.5 hover:bg-sky-100 dark:hover:bg-sky-900">
                    ✕
                  </button>
                </div>
              )}
              {!isEditable && (
                <p data-testid="read-only-notice" className="text-center text-xs text-neutral-500 dark:text-neutral-400">
                  {readOnlyReason(workspace) ?? "这个空间是只读的"}，不能编辑或发送。
                </p>
              )}
              <Composer
                key={`${editing?.id ?? "new"}:${composerKey}`}
                chatId={chatId}
                disabled={isComposerDisabled}
                editingMessage={editing}
                onCancelEdit={() => setEditing(null)}
                onSend={send}
                onTranscribeAudio={media ? (audioId) => void transcribe(audioId) : undefined}
              />
            </div>
          </div>
        </>
      )}
      <NoteInfoPanel
        chat={chat}
        open={isInfoOpen}
        onClose={() => setInfoOpen(false)}
        onChanged={() => void reloadChat()}
        onDelete={() => {
          void deleteChat(chatId).then(
            () => navigate("/", { replace: true }),
            (error: unknown) => toast.error(errorText(error, "删除失败")),
          );
        }}
      />
    </div>
  );
}
