import clsx from "clsx";
import { MessageSquareText } from "lucide-react";
import { useEffect, useState, type RefObject } from "react";
import type { ChatRecord } from "../../store/records";
import { searchBlocks, type BlockSearchResult } from "./searchBlocks";
import type { SearchSource } from "./searchHit";

export interface MessageSearchPanelProps {
  keyword: string;
  /**
   * When the keyword was last typed (an event's `timeStamp`), if the box
   * records it: the quiet wait counts from the keystroke, not from the
   * moment the keystroke's redraw reached this panel.
   */
  typedAt?: RefObject<number | null>;
  /** The current workspace's notes, for the hits' titles. */
  notes: readonly ChatRecord[];
  onSelect(chatId: string): void;
}

// Typing searches only after this much quiet.
const QUIET_MS = 300;
const HIT_LIMIT = 20;
const SHOWN_TEXT_LENGTH = 100;

const SOURCE_LABELS: Record<SearchSource, string> = { both: "本机 + 云端", local: "仅本机", cloud: "云端" };

const NO_HITS: BlockSearchResult = { hits: [], localOnly: false };

// By code point, so a character outside the BMP is never cut in half.
const shownText = (text: string) => Array.from(text).slice(0, SHOWN_TEXT_LENGTH).join("");

/** The message blocks that contain the keyword, from the local index and, signed in and online, the server's. */
export function MessageSearchPanel({ keyword, typedAt, notes, onSelect }: MessageSearchPanelProps) {
  const wanted = keyword.trim();
  const [result, setResult] = useState<BlockSearchResult | null>(null);
  const [isSearching, setIsSearching] = useState(false);
  const [searchedFor, setSearchedFor] = useState(wanted);

  // A blank keyword forgets the earlier answer at once, not after the wait.
  if (searchedFor !== wanted) {
    setSearchedFor(wanted);
    if (!wanted) {
      setResult(null);
      setIsSearching(false);
    }
  }

  useEffect(() => {
    if (!wanted) return;
    let isCurrent = true;
    const typed = typedAt?.current;
    const sinceTyped = typed === null || typed === undefined ? 0 : Math.min(QUIET_MS, Math.max(0, performance.now() - typed));
    const timer = setTimeout(() => {
      setIsSearching(true);
      searchBlocks(wanted, HIT_LIMIT)
        .catch(() => NO_HITS)
        .then((answer) => {
          if (!isCurrent) return;
          setResult(answer);
          setIsSearching(false);
        });
    }, QUIET_MS - sinceTyped);
    return () => {
      isCurrent = false;
      clearTimeout(timer);
    };
  }, [wanted, typedAt]);

  // While an answer is due, a frame is asked for at every refresh, so the
  // engine's frame clock is running when the hits arrive: restarted from
  // idle, it drew them 10–25 ms later.
  useEffect(() => {
    if (!isSearching) return;
    let frame = requestAnimationFrame(function keepTicking() {
      frame = requestAnimationFrame(keepTicking);
    });
    return () => cancelAnimationFrame(frame);
  }, [isSearching]);

  if (!wanted || (!result && !isSearching)) return null;
  const titles = new Map(notes.map((note) => [note.id, note.title]));
  const hits = result?.hits ?? [];

  return (
    <section aria-label="消息搜索" data-testid="message-search" className="mx-2 mb-2 rounded-lg border border-neutral-200 bg-white dark:border-neutral-800 dark:bg-neutral-900">
      <header className="flex items-center gap-1.5 px-2.5 pb-1 pt-2 text-[11px] font-medium text-neutral-500 dark:text-neutral-400">
        <MessageSquareText size={12} aria-hidden />
        <span>{result?.localOnly ? "仅本机" : "消息命中"}</span>
        {isSearching && (
          <span className="ml-auto flex items-center gap-1 font-normal" role="status">
            <span aria-hidden className="h-2.5 w-2.5 animate-spin rounded-full border border-current border-t-transparent" />
            搜索中…
          </span>
        )}
      </header>
      {result && !isSearching && hits.length === 0 ? (
        <p className="px-2.5 pb-2.5 pt-1 text-xs text-neutral-400 dark:text-neutral-500">没有匹配的消息</p>
      ) : (
        <ul className="max-h-72 overflow-y-auto pb-1">
          {hits.map((hit) => (
            <li key={`${hit.chatId}:${hit.blockId}`}>
              <button
                type="button"
                data-testid="message-search-hit"
                data-chat-id={hit.chatId}
                onClick={() => onSelect(hit.chatId)}
                className="tk-press block w-full px-2.5 py-1.5 text-left hover:bg-neutral-100 dark:hover:bg-neutral-800"
              >
                <span className="flex items-center gap-2">
                  <span className="min-w-0 flex-1 truncate text-xs font-medium text-neutral-800 dark:text-neutral-100">{titles.get(hit.chatId) ?? "（未知笔记）"}</span>
                  <span
                    className={clsx(
                      "shrink-0 rounded px-1 text-[10px] leading-4",
                      hit.source === "local" ? "bg-neutral-100 text-neutral-500 dark:bg-neutral-800 dark:text-neutral-400" : "bg-sky-50 text-sky-700 dark:bg-sky-950 dark:text-sky-300",
                    )}
                  >
                    {SOURCE_LABELS[hit.source]}
                  </span>
                </span>
                <span className="mt-0.5 line-clamp-2 break-words text-xs text-neutral-500 dark:text-neutral-400">{shownText(hit.text)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
