// The chat view's scrolling list: earlier-messages button, day separators,
// bubbles (only those near the visible area mounted), the streaming answer,
// and the follow-the-bottom behaviour with its "回到最新" button.

import { ArrowDown, MessageSquareText } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { useMeasuredRow, useVirtualRows } from "../lib/useVirtualRows";
import { PRODUCT_NAME } from "../shell/ProductMark";
import type { ChatMessage } from "./chatMessage";
import type { StreamingAnswer } from "./chatAssistantPlace";
import { MessageBubble } from "./MessageBubble";
import { StreamingBubble } from "./StreamingBubble";
import { formatDayLabel, isNewDay } from "./timeFormat";
import type { MessageBlockMap } from "./useMessageBlocks";

const FAR_FROM_BOTTOM_PX = 160;
const NEAR_TOP_PX = 120;
const ESTIMATED_MESSAGE_PX = 96;

export interface MessageStreamHandle {
  /** Scrolls to the newest message, and follows it again. */
  scrollToBottom(smooth: boolean): void;
}

export interface MessageStreamProps {
  messages: ChatMessage[];
  loading: boolean;
  hasMore: boolean;
  onLoadMore: () => void;
  blocks: MessageBlockMap;
  streaming: StreamingAnswer | null;
  onCancelStreaming?: () => void;
  onEdit?: (id: string) => void;
  onDelete: (id: string) => void;
  onRetry: (id: string) => void;
  onTranscribe: (audioId: string) => void;
  onToggleTranscript: (audioId: string) => void;
  /** Receives the handle once mounted. */
  onHandle: (handle: MessageStreamHandle | null) => void;
}

// Links in messages leave the note only for the web or mail (the shell hands
// those to the desktop); a relative, fragment or blob link would move the
// page's own hash route away from the note.
const OUTSIDE_LINK = /^(?:https?|mailto):/i;

function ignoreInPageLinks(event: MouseEvent) {
  const link = (event.target as Element | null)?.closest?.("a[href]");
  if (link && !OUTSIDE_LINK.test(link.getAttribute("href") ?? "")) event.preventDefault();
}

function DaySeparator({ time }: { time: number }) {
  return (
    <div className="flex items-center justify-center py-2" role="separator">
      <span className="rounded-full bg-neutral-100 px-2.5 py-0.5 text-[11px] text-neutral-500 dark:bg-neutral-800/80 dark:text-neutral-400">
        {formatDayLabel(time)}
      </span>
    </div>
  );
}

function MeasuredRow({ id, onMeasure, children }: { id: string; onMeasure: (id: string, height: number) => void; children: ReactNode }) {
  const ref = useMeasuredRow<HTMLDivElement>(id, onMeasure);
  return (
    <div ref={ref} data-message-row={id} className="flow-root">
      {children}
    </div>
  );
}

export function MessageStream(props: MessageStreamProps) {
  const { messages, loading, hasMore, onLoadMore, blocks, streaming, onHandle } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const isStuckToBottom = useRef(true);
  // A smooth scroll to the bottom runs: its own scroll events do not unstick.
  const isAutoScrolling = useRef(false);
  // The first row in view and how far its top is below the view's top; kept
  // there while rows above it are added or measured.
  const anchor = useRef<{ id: string; offset: number } | null>(null);
  // The list length a load of earlier messages was asked at: one load per length.
  const loadAskedAt = useRef(-1);
  // Where the page itself last put the scroll position, and the last position
  // known at all (the page's own, or one a scroll event reported).
  const ownScrollTop = useRef(-1);
  const isOwnMovePending = useRef(false);
  const seenScrollTop = useRef(0);
  const [isFar, setFar] = useState(false);

  const keys = useMemo(() => messages.map((message) => message.id), [messages]);
  const listTop = useCallback(() => list.current?.offsetTop ?? 0, []);
  const rows = useVirtualRows(scroller, keys, listTop, ESTIMATED_MESSAGE_PX, true);
  const { syncViewport } = rows;

  const moveTo = (element: HTMLElement, top: number) => {
    element.scrollTop = top;
    isOwnMovePending.current = true;
    ownScrollTop.current = element.scrollTop;
    seenScrollTop.current = element.scrollTop;
  };

  const scrollToBottom = useCallback((smooth: boolean) => {
    const element = scroller.current;
    if (!element) return;
    isStuckToBottom.current = true;
    anchor.current = null;
    setFar(false);
    isAutoScrolling.current = smooth;
    element.scrollTo({ top: element.scrollHeight, behavior: smooth ? "smooth" : "auto" });
  }, []);

  useEffect(() => {
    onHandle({ scrollToBottom });
    return () => onHandle(null);
  }, [onHandle, scrollToBottom]);

  const rowElement = (id: string) => scroller.current?.querySelector<HTMLElement>(`[data-message-row="${CSS.escape(id)}"]`) ?? null;

  const recordAnchor = () => {
    const element = scroller.current;
    if (!element) return;
    const viewTop = element.getBoundingClientRect().top;
    // The first row that starts in view: a row cut by the top edge may still
    // change inside (its day label comes and goes as the window widens).
    const row = [...element.querySelectorAll<HTMLElement>("[data-message-row]")].find((entry) => entry.getBoundingClientRect().top >= viewTop);
    const id = row?.dataset.messageRow;
    anchor.current = row && id ? { id, offset: row.getBoundingClientRect().top - viewTop } : null;
  };

  const handleScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const distance = element.scrollHeight - element.scrollTop - element.clientHeight;
    seenScrollTop.current = element.scrollTop;
    if (isAutoScrolling.current) {
      if (distance > 2) return;
      isAutoScrolling.current = false;
    }
    const isFarNow = distance > FAR_FROM_BOTTOM_PX;
    isStuckToBottom.current = !isFarNow;
    setFar(isFarNow);
    // The page's own move keeps the anchor it moved to.
    const isOwnMove = isOwnMovePending.current && Math.abs(element.scrollTop - ownScrollTop.current) < 1;
    isOwnMovePending.current = false;
    if (!isFarNow) anchor.current = null;
    else if (!isOwnMove) recordAnchor();
    if (element.scrollTop < NEAR_TOP_PX && hasMore && !loading && loadAskedAt.current !== messages.length) {
      loadAskedAt.current = messages.length;
      onLoadMore();
    }
  };

  const stopAutoScroll = () => {
    isAutoScrolling.current = false;
  };

  // While following, the newest message stays in view; otherwise the anchor
  // row stays where it was as earlier messages arrive and rows get measured.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    if (isStuckToBottom.current) {
      // A move not yet reported as a scroll event is the user's: that event decides.
      if (!isAutoScrolling.current && Math.abs(element.scrollTop - seenScrollTop.current) < 1) {
        moveTo(element, element.scrollHeight);
        // The rows follow in this commit, not a frame later with the scroll event.
        syncViewport();
      }
      return;
    }
    const kept = anchor.current;
    if (!kept) return;
    if (Math.abs(element.scrollTop - seenScrollTop.current) >= 1) {
      // Moved since last seen (by the user, or clamped): its scroll event decides; the rows follow now.
      syncViewport();
      return;
    }
    const row = rowElement(kept.id);
    if (row) {
      const shift = row.getBoundingClientRect().top - element.getBoundingClientRect().top - kept.offset;
      if (Math.abs(shift) > 0.5) moveTo(element, element.scrollTop + shift);
    } else {
      // Not mounted (the rows in view are about to change): its estimated place, refined once it is.
      const index = keys.indexOf(kept.id);
      if (index < 0) return;
      moveTo(element, rows.offsetOf(index) + listTop() - kept.offset);
    }
    // The engine may report this move late; the rows to mount follow it now.
    syncViewport();
  });

  // Size changes (images loading, the window resized) keep the bottom in view while following.
  useEffect(() => {
    const element = scroller.current;
    const inner = content.current;
    if (!element || !inner || typeof ResizeObserver === "undefined") return;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (isStuckToBottom.current && !isAutoScrolling.current && Math.abs(element.scrollTop - seenScrollTop.current) < 1) moveTo(element, element.scrollHeight);
      });
    });
    observer.observe(element);
    observer.observe(inner);
    return () => {
      observer.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);

  const streamingText = streaming?.text;
  useEffect(() => {
    if (streamingText !== undefined && isStuckToBottom.current) scroller.current?.scrollTo({ top: scroller.current.scrollHeight, behavior: "smooth" });
  }, [streamingText]);

  const isEmpty = messages.length === 0 && !streaming;
  const lastId = messages[messages.length - 1]?.id;

  return (
    <div className="relative min-h-0 flex-1">
      <div
        ref={scroller}
        onScroll={handleScroll}
        onWheel={stopAutoScroll}
        onPointerDown={stopAutoScroll}
        onTouchStart={stopAutoScroll}
        onClick={ignoreInPageLinks}
        data-testid="message-stream"
        // The list keeps its own anchor; the engine's would move the view a second time.
        style={{ overflowAnchor: "none" }}
        className="scroll-thin h-full overflow-y-auto overscroll-contain"
      >
        <div ref={content} className="mx-auto flex min-h-full w-full max-w-3xl flex-col px-3 py-4 sm:px-5">
          {loading && messages.length === 0 ? (
            <p className="m-auto text-sm text-neutral-400">加载中…</p>
          ) : isEmpty ? (
            <div data-testid="empty-stream" className="m-auto flex flex-col items-center gap-3 text-center">
              <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-sky-50 text-sky-500 dark:bg-sky-950/60 dark:text-sky-400">
                <MessageSquareText size={28} />
              </div>
              <p className="text-base font-semibold text-neutral-800 dark:text-neutral-100">{PRODUCT_NAME}</p>
              <p className="text-sm text-neutral-500 dark:text-neutral-400">开始记录你的想法吧</p>
            </div>
          ) : (
            <>
              <div className="flex-1" />
              {hasMore && (
                <button
                  type="button"
                  onClick={() => {
                    isStuckToBottom.current = false;
                    recordAnchor();
                    onLoadMore();
                  }}
                  className="mx-auto mb-3 rounded-full px-3 py-1 text-xs text-sky-600 hover:bg-sky-50 dark:text-sky-400 dark:hover:bg-sky-950"
                >
                  加载更早的消息
                </button>
              )}
              <div ref={list} data-testid="message-list" data-mounted-rows={rows.end - rows.start}>
                <div style={{ height: rows.before }} />
                {messages.slice(rows.start, rows.end).map((message, offset) => {
                  const index = rows.start + offset;
                  return (
                    <MeasuredRow key={message.id} id={message.id} onMeasure={rows.measure}>
                      {isNewDay(messages, index) && <DaySeparator time={message.timestamp} />}
                      <div className="py-1.5">
                        <MessageBubble
                          message={message}
                          blocks={blocks.get(message.id) ?? null}
                          enter={message.id === lastId}
                          onEdit={props.onEdit}
                          onDelete={props.onDelete}
                          onRetry={props.onRetry}
                          onTranscribe={props.onTranscribe}
                          onToggleTranscript={props.onToggleTranscript}
                        />
                        {message.unsaved && (
                          <p className="mt-1 pr-11 text-right text-xs text-rose-600 dark:text-rose-400">未保存到本地</p>
                        )}
                      </div>
                    </MeasuredRow>
                  );
                })}
                <div style={{ height: rows.after }} />
              </div>
              {streaming && (
                <div className="py-1.5">
                  <StreamingBubble message={streaming} onCancel={props.onCancelStreaming} />
                </div>
              )}
            </>
          )}
        </div>
      </div>
      {isFar && (
        <button
          type="button"
          title="回到最新"
          aria-label="回到最新"
          onClick={() => scrollToBottom(true)}
          className="tk-enter-pop absolute right-4 bottom-4 flex h-10 w-10 items-center justify-center rounded-full border border-neutral-200 bg-white text-neutral-600 shadow-md hover:text-sky-600 dark:border-neutral-700 dark:bg-neutral-900 dark:text-neutral-300"
        >
          <ArrowDown size={18} />
        </button>
      )}
    </div>
  );
}
