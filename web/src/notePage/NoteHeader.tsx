import clsx from "clsx";
import { ArrowLeft, FileText, Info, MessagesSquare } from "lucide-react";
import { useState } from "react";
import { useMediaQuery, WIDE_LAYOUT_QUERY } from "../shell/useMediaQuery";
import type { ChatRecord } from "../store/records";
import type { NoteView } from "./noteView";

export interface NoteHeaderProps {
  chat: ChatRecord;
  view: NoteView;
  isInfoOpen: boolean;
  onBack: () => void;
  /** Called with a trimmed, non-empty title that differs from the current one. */
  onRename: (title: string) => void;
  onSwitchView: () => void;
  onToggleInfo: () => void;
}

const headerButton =
  "tk-press flex h-8 w-8 shrink-0 items-center justify-center rounded-lg text-neutral-500 transition-colors hover:bg-neutral-100 hover:text-neutral-900 dark:text-neutral-400 dark:hover:bg-neutral-800 dark:hover:text-neutral-100";
const pressedButton = "bg-sky-50 text-sky-600 dark:bg-sky-950 dark:text-sky-400";

export function NoteHeader({ chat, view, isInfoOpen, onBack, onRename, onSwitchView, onToggleInfo }: NoteHeaderProps) {
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  const [draft, setDraft] = useState<string | null>(null);
  const isDocument = view === "document";

  const save = () => {
    if (draft === null) return;
    const title = draft.trim();
    setDraft(null);
    if (title && title !== chat.title) onRename(title);
  };

  return (
    <header className="flex h-14 shrink-0 items-center gap-1.5 border-b border-neutral-200 bg-white/90 px-2 backdrop-blur sm:px-3 dark:border-neutral-800 dark:bg-neutral-950/90">
      {!isWide && (
        <button type="button" onClick={onBack} title="返回笔记列表" aria-label="返回笔记列表" className={headerButton}>
          <ArrowLeft size={18} />
        </button>
      )}
      <div className="min-w-0 flex-1 px-1">
        {draft !== null ? (
          <input
            autoFocus
            aria-label="编辑笔记标题"
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
            onBlur={save}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.nativeEvent.isComposing && event.keyCode !== 229) {
                event.preventDefault();
                save();
              } else if (event.key === "Escape") {
                event.preventDefault();
                setDraft(null);
              }
            }}
            className="w-full rounded-md border border-sky-400 bg-white px-2 py-1 text-[15px] font-semibold text-neutral-900 outline-none dark:border-sky-600 dark:bg-neutral-900 dark:text-neutral-100"
          />
        ) : (
          <button
            type="button"
            data-testid="note-title"
            title="点击编辑标题"
            onClick={() => setDraft(chat.title)}
            className="block max-w-full truncate rounded-md px-2 py-0.5 text-left text-[15px] font-semibold text-neutral-900 hover:bg-neutral-100 dark:text-neutral-100 dark:hover:bg-neutral-800"
          >
            {chat.title || "未命名笔记"}
          </button>
        )}
        {chat.description && draft === null && (
          <p className="truncate px-2 text-xs text-neutral-500 dark:text-neutral-400">{chat.description}</p>
        )}
      </div>
      <button
        type="button"
        onClick={onSwitchView}
        title={isDocument ? "返回对话视图" : "文档视图"}
        aria-label={isDocument ? "返回对话视图" : "打开文档视图"}
        aria-pressed={isDocument}
        className={clsx(headerButton, isDocument && pressedButton)}
      >
        {isDocument ? <MessagesSquare size={18} /> : <FileText size={18} />}
      </button>
      <button
        type="button"
        onClick={onToggleInfo}
        title="笔记信息"
        aria-label="笔记信息"
        aria-pressed={isInfoOpen}
        className={clsx(headerButton, isInfoOpen && pressedButton)}
      >
        <Info size={18} />
      </button>
    </header>
  );
}
