// One message of the chat view: avatar, its bubbles (block by block when
// the document content is known, else its segments), the edited mark, the
// time and AI ring, and the action menu (hover with a mouse, long press on
// touch screens).
import clsx from "clsx";
import { memo, useRef, useState, type MouseEvent } from "react";
import { MarkdownView } from "../ai/markdown/MarkdownView";
import { groupBlocks } from "../documents/content/groupBlocks";
import type { Segment } from "../documents/content/messageRecord";
import type { BlockJson } from "../documents/schema/blockJson";
import { formatRelativeTime } from "../documents/schema/formatRelativeTime";
import { writeClipboardText } from "../lib/clipboard";
import { ImageSegmentView } from "../media/ImageSegmentView";
import { VoiceChip } from "../media/VoiceChip";
import { useBackHandler } from "../shell/back/useBackHandler";
import { useToast } from "../shell/toast/toastContext";
import { FINE_POINTER_QUERY, useMediaQuery, WIDE_LAYOUT_QUERY } from "../shell/useMediaQuery";
import { AiStatusRing } from "./AiStatusRing";
import type { ChatMessage } from "./chatMessage";
import { MessageActionMenu } from "./MessageActionMenu";
import { messageActions, type MessageActionId } from "./messageActions";
import { bubbleClass, MessageAvatar } from "./MessageAvatar";
import { MessageBlocks } from "./MessageBlocks";
import { textWithTranscripts } from "./messageCopy";
import { useLongPress } from "./useLongPress";

/** Taps on the backdrop this soon after the menu opened belong to the press that opened it. */
export const MENU_BACKDROP_GRACE_MS = 500;

export interface MessageBubbleProps {
  message: ChatMessage;
  /** The message's block content from the page's block map, or none. */
  blocks?: BlockJson[] | null;
  /** The last message of the list: it enters with an animation. */
  enter?: boolean;
  onEdit?: (id: string) => void;
  onDelete?: (id: string) => void;
  onRetry?: (id: string) => void;
  onTranscribe?: (audioId: string) => void;
  onToggleTranscript?: (audioId: string) => void;
}

/** The time as ISO text, or none for a time no date can hold (a damaged record must not break the row). */
function isoTime(ms: number): string | undefined {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? undefined : date.toISOString();
}

interface SegmentCallbacks {
  onTranscribe?: (audioId: string) => void;
  onToggleTranscript?: (audioId: string) => void;
}

function SegmentView({ segment, callbacks }: { segment: Segment; callbacks: SegmentCallbacks }) {
  if (segment.type === "text") return <MarkdownView text={segment.text} />;
  if (segment.type === "audio") {
    if (!segment.audioId) return null;
    return <VoiceChip audioId={segment.audioId} duration={segment.duration ?? 0} segment={segment} {...callbacks} />;
  }
  return <ImageSegmentView segment={segment} />;
}

// Memoised: a long stream redraws only the rows whose message, blocks or
// callbacks changed.
export const MessageBubble = memo(function MessageBubble({
  message,
  blocks,
  enter,
  onEdit,
  onDelete,
  onRetry,
  onTranscribe,
  onToggleTranscript,
}: MessageBubbleProps) {
  const isUser = message.role === "user";
  const isFinePointer = useMediaQuery(FINE_POINTER_QUERY);
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  const toast = useToast();
  const [isMenuOpen, setMenuOpen] = useState(false);
  const openedAt = useRef(0);

  const openMenu = () => {
    openedAt.current = Date.now();
    setMenuOpen(true);
  };
  const closeMenu = () => setMenuOpen(false);
  const longPress = useLongPress(openMenu, !isFinePointer);
  useBackHandler(isMenuOpen, closeMenu);

  const callbacks = { onTranscribe, onToggleTranscript };
  const groups = blocks ? groupBlocks(blocks) : [];
  const segments: Segment[] =
    message.segments && message.segments.length > 0 ? message.segments : [{ type: "text", text: message.text }];
  const actions = messageActions(message, { onEdit, onDelete, onRetry });

  const copy = async (text: string, done: string) => {
    if (await writeClipboardText(text)) toast.success(done);
    else toast.error("复制失败：浏览器拒绝了剪贴板访问");
  };

  const handleChoose = (id: MessageActionId) => {
    closeMenu();
    if (id === "copy") void copy(message.text, "已复制原文");
    else if (id === "copy-with-transcripts") void copy(textWithTranscripts(message.segments), "已复制含转写内容");
    else if (id === "edit") onEdit?.(message.id);
    else if (id === "retry") onRetry?.(message.id);
    else onDelete?.(message.id);
  };

  const handleContextMenu = (event: MouseEvent) => {
    if (isFinePointer) return;
    event.preventDefault();
    openMenu();
  };

  const handleBackdropClick = () => {
    if (Date.now() - openedAt.current < MENU_BACKDROP_GRACE_MS) return;
    closeMenu();
  };

  const hoverMenuPlace = isWide
    ? isUser
      ? "right-full top-0 mr-1.5 origin-top-right"
      : "left-full top-0 ml-1.5 origin-top-left"
    : isUser
      ? "right-0 top-full mt-1 origin-top-right"
      : "left-0 top-full mt-1 origin-top-left";

  return (
    <div
      data-message-id={message.id}
      data-role={message.role}
      className={clsx(
        "group flex items-start gap-2 px-3 py-1.5",
        isUser && "flex-row-reverse",
        enter && "tk-enter-up",
        !isFinePointer && "select-none [-webkit-touch-callout:none]",
      )}
      onContextMenu={handleContextMenu}
      {...longPress}
    >
      <MessageAvatar isUser={isUser} />
      <div className={clsx("flex min-w-0 max-w-[78%] flex-col gap-1", isUser ? "items-end" : "items-start")}>
        <div className={clsx("relative flex max-w-full flex-col gap-1", isUser ? "items-end" : "items-start")}>
          {groups.length > 0
            ? groups.map((group, index) => (
                <div key={index} className={bubbleClass(isUser)} data-bubble="blocks">
                  <MessageBlocks blocks={group} {...callbacks} />
                </div>
              ))
            : (
                <div className={clsx(bubbleClass(isUser), "flex flex-col gap-1.5")} data-bubble="segments">
                  {segments.map((segment, index) => (
                    <SegmentView key={index} segment={segment} callbacks={callbacks} />
                  ))}
                </div>
              )}
          {isFinePointer && (
            <MessageActionMenu
              actions={actions}
              onChoose={handleChoose}
              className={clsx(
                "pointer-events-none absolute z-10 scale-95 opacity-0 transition duration-150 ease-out",
                "group-focus-within:pointer-events-auto group-focus-within:scale-100 group-focus-within:opacity-100",
                "group-hover:pointer-events-auto group-hover:scale-100 group-hover:opacity-100",
                hoverMenuPlace,
              )}
            />
          )}
        </div>
        {!isFinePointer && isMenuOpen && (
          <>
            <div data-testid="message-menu-backdrop" className="fixed inset-0 z-40" onClick={handleBackdropClick} />
            <MessageActionMenu actions={actions} onChoose={handleChoose} className="tk-menu-in relative z-50" />
          </>
        )}
        {message.editedAt != null && <span className="px-1 text-[11px] text-neutral-400 dark:text-neutral-500">已编辑</span>}
        <div className={clsx("flex items-center gap-1.5 px-1 text-[11px] text-neutral-400 dark:text-neutral-500", isUser && "flex-row-reverse")}>
          <time dateTime={isoTime(message.timestamp)}>{formatRelativeTime(message.timestamp)}</time>
          {isUser && <AiStatusRing status={message.status} />}
        </div>
      </div>
    </div>
  );
});
