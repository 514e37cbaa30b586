import clsx from "clsx";
import { List, ListTree, Search } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { DialogFrame } from "../shell/dialog/DialogFrame";
import type { ChatRecord } from "../store/records";
import { NoteList } from "./NoteList";
import { NoteTree } from "./NoteTree";
import { MessageSearchPanel } from "./search/MessageSearchPanel";
import type { NoteViewMode } from "./viewMode";

export interface NotesPanelProps {
  notes: ChatRecord[];
  selectedId: string | null;
  viewMode: NoteViewMode;
  onViewModeChange(mode: NoteViewMode): void;
  showViewToggle: boolean;
  keyword: string;
  onKeywordChange(keyword: string): void;
  onSelectChat(id: string): void;
  onRename(id: string, title: string): void;
  onDelete(note: ChatRecord): void;
  onMove(id: string, parent: string | null): void;
  onDrop(id: string, parent: string | null, beforeId: string | null): void;
  onNudge(id: string, delta: number): void;
}

function ToggleButton({ isActive, onClick, children }: { isActive: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={isActive}
      onClick={onClick}
      className={clsx(
        "tk-press flex flex-1 items-center justify-center gap-1 rounded-md py-1 text-xs font-medium",
        isActive ? "bg-white text-neutral-900 shadow-sm dark:bg-neutral-700 dark:text-neutral-50" : "text-neutral-500 hover:text-neutral-800 dark:text-neutral-400 dark:hover:text-neutral-100",
      )}
    >
      {children}
    </button>
  );
}

/** The note views with their search box, view toggle and rename dialog. */
export function NotesPanel(props: NotesPanelProps) {
  const { notes, selectedId, viewMode, keyword } = props;
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const scrollerRef = useRef<HTMLDivElement>(null);
  const typedAt = useRef<number | null>(null);

  const confirmRename = () => {
    if (!renaming || !renaming.text.trim()) return;
    props.onRename(renaming.id, renaming.text);
    setRenaming(null);
  };
  const startRename = (note: ChatRecord) => setRenaming({ id: note.id, text: note.title });
  // What the tree and the list both take.
  const rows = { scrollerRef, notes, selectedId, keyword, onSelect: props.onSelectChat, onRename: startRename, onDelete: props.onDelete };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex flex-col gap-2 px-3 pb-2">
        {props.showViewToggle && (
          <div className="flex gap-1 rounded-lg bg-neutral-200/70 p-0.5 dark:bg-neutral-800">
            <ToggleButton isActive={viewMode === "tree"} onClick={() => props.onViewModeChange("tree")}>
              <ListTree size={13} /> 树
            </ToggleButton>
            <ToggleButton isActive={viewMode === "list"} onClick={() => props.onViewModeChange("list")}>
              <List size={13} /> 列表
            </ToggleButton>
          </div>
        )}
        <label className="flex items-center gap-2 rounded-lg border border-neutral-200 bg-white px-2.5 py-1.5 focus-within:border-sky-400 dark:border-neutral-700 dark:bg-neutral-900">
          <Search size={14} className="shrink-0 text-neutral-400" />
          <input
            type="search"
            value={keyword}
            onChange={(event) => {
              typedAt.current = event.timeStamp;
              props.onKeywordChange(event.target.value);
            }}
            placeholder="搜索笔记"
            aria-label="搜索笔记"
            className="min-w-0 flex-1 bg-transparent text-sm text-neutral-800 outline-none placeholder:text-neutral-400 dark:text-neutral-100"
          />
        </label>
      </div>
      <div ref={scrollerRef} data-testid="notes-scroller" className="min-h-0 flex-1 overflow-y-auto">
        <MessageSearchPanel keyword={keyword} typedAt={typedAt} notes={notes} onSelect={props.onSelectChat} />
        {viewMode === "tree" ? (
          <NoteTree {...rows} onMove={props.onMove} onDrop={props.onDrop} onNudge={props.onNudge} />
        ) : (
          <NoteList {...rows} onMove={props.onMove} />
        )}
      </div>
      <DialogFrame
        open={renaming !== null}
        onClose={() => setRenaming(null)}
        title="重命名笔记"
        footer={
          <>
            <button type="button" onClick={() => setRenaming(null)} className="tk-press rounded-lg px-3 py-1.5 text-sm text-neutral-600 hover:bg-neutral-100 dark:text-neutral-300 dark:hover:bg-neutral-800">
              取消
            </button>
            <button
              type="button"
              disabled={!renaming?.text.trim()}
              onClick={confirmRename}
              className="tk-press rounded-lg bg-sky-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-sky-700 disabled:opacity-40"
            >
              确定
            </button>
          </>
        }
      >
        <input
          autoFocus
          value={renaming?.text ?? ""}
          onChange={(event) => {
            const text = event.target.value;
            setRenaming((current) => (current ? { ...current, text } : current));
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter") confirmRename();
          }}
          placeholder="输入新名称"
          aria-label="输入新名称"
          className="w-full rounded-lg border border-neutral-200 bg-white px-3 py-2 text-sm outline-none focus:border-sky-400 dark:border-neutral-700 dark:bg-neutral-900"
        />
      </DialogFrame>
    </div>
  );
}
