import { ChevronsUpDown, GitMerge, Plus, Settings } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { AccountRow } from "../accounts/AccountRow";
import { SyncIndicator } from "../accounts/SyncIndicator";
import { PRODUCT_NAME } from "../shell/ProductMark";
import { useMediaQuery, WIDE_LAYOUT_QUERY } from "../shell/useMediaQuery";
import type { NoteView } from "../notePage/noteView";
import type { ChatRecord } from "../store/records";
import { NotesPanel } from "./NotesPanel";
import { conflictBadge, useOpenConflictCount } from "../sync/useConflictCount";
import { useNoteActions } from "./useNoteActions";
import { useWorkspaceActions } from "./useWorkspaceActions";
import { readViewMode, writeViewMode, type NoteViewMode } from "./viewMode";
import { WorkspaceMenu } from "./WorkspaceMenu";
import { WorkspaceNameDialog } from "./WorkspaceNameDialog";

// The one switch for the view a note made on a wide window opens in. Wide
// windows are meant to open new notes in the document view; until the
// document view (registerDocumentView) can show a new note, they open in
// the chat view like narrow ones. Set it to "document" then; nothing else
// changes.
const NEW_NOTE_VIEW_ON_WIDE: NoteView = "chat";

const footerButton =
  "tk-press relative flex h-8 w-8 items-center justify-center rounded-lg text-neutral-500 hover:bg-neutral-200/70 hover:text-neutral-800 disabled:cursor-default disabled:opacity-40 disabled:hover:bg-transparent dark:text-neutral-400 dark:hover:bg-neutral-800 dark:hover:text-neutral-100";

export interface SidebarProps {
  selectedChatId: string | null;
  onOpenSettings: () => void;
  onOpenAuth: () => void;
  onOpenConflicts: () => void;
  onOpenWorkspaceCollab: () => void;
}

/** The wide layout's navigation: workspace menu, new note, the notes panel and the footer. */
export function Sidebar({ selectedChatId, onOpenSettings, onOpenAuth, onOpenConflicts, onOpenWorkspaceCollab }: SidebarProps) {
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  const navigate = useNavigate();
  const workspaces = useWorkspaceActions();
  const notes = useNoteActions();
  const conflicts = useOpenConflictCount();
  const [isMenuOpen, setIsMenuOpen] = useState(false);
  const [keyword, setKeyword] = useState("");
  const [viewMode, setViewMode] = useState<NoteViewMode>(() => readViewMode(isWide));
  const name = workspaces.current?.name ?? PRODUCT_NAME;

  const changeViewMode = (mode: NoteViewMode) => {
    setViewMode(mode);
    writeViewMode(mode);
  };

  const handleDelete = async (note: ChatRecord) => {
    if ((await notes.confirmDelete(note)) && note.id === selectedChatId) navigate("/");
  };

  return (
    <aside
      data-testid="sidebar"
      className="flex w-72 shrink-0 flex-col border-r border-neutral-200 bg-neutral-50 dark:border-neutral-800 dark:bg-neutral-900"
    >
      <div className="relative px-2 pt-2">
        <button
          type="button"
          aria-haspopup="menu"
          aria-expanded={isMenuOpen}
          data-testid="workspace-button"
          onClick={() => setIsMenuOpen((open) => !open)}
          className="tk-press flex w-full items-center gap-2.5 rounded-xl px-2 py-1.5 text-left hover:bg-neutral-200/60 dark:hover:bg-neutral-800"
        >
          <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-sky-600 text-sm font-semibold text-white">{PRODUCT_NAME[0]}</span>
          <span className="min-w-0 flex-1">
            <span className="block truncate text-sm font-semibold text-neutral-800 dark:text-neutral-100">{name}</span>
            <span className="block text-[11px] text-neutral-500 dark:text-neutral-400">工作空间</span>
          </span>
          <ChevronsUpDown size={15} className="shrink-0 text-neutral-400" />
        </button>
        {isMenuOpen && (
          <WorkspaceMenu
            workspaces={workspaces.workspaces}
            currentId={workspaces.current?.id ?? null}
            canDelete={workspaces.canDelete}
            onClose={() => setIsMenuOpen(false)}
            onSwitch={workspaces.switchTo}
            onCreate={workspaces.openCreate}
            onRename={workspaces.openRename}
            onCollaborate={onOpenWorkspaceCollab}
            onDelete={() => void workspaces.deleteCurrent()}
          />
        )}
      </div>
      <div className="px-3 py-2">
        <button
          type="button"
          onClick={() => void notes.createAndOpen({ openIn: isWide ? NEW_NOTE_VIEW_ON_WIDE : "chat" }, true)}
          className="tk-press flex w-full items-center justify-center gap-1.5 rounded-lg bg-sky-600 py-2 text-sm font-medium text-white shadow-sm hover:bg-sky-700"
        >
          <Plus size={15} /> 新建笔记
        </button>
      </div>
      <NotesPanel
        notes={notes.notes}
        selectedId={selectedChatId}
        viewMode={viewMode}
        onViewModeChange={changeViewMode}
        showViewToggle
        keyword={keyword}
        onKeywordChange={setKeyword}
        onSelectChat={(id) => void notes.openNote(id)}
        onRename={(id, title) => void notes.renameChat(id, title)}
        onDelete={(note) => void handleDelete(note)}
        onMove={(id, parent) => void notes.moveChat(id, parent)}
        onDrop={(id, parent, beforeId) => void notes.dropChat(id, parent, beforeId)}
        onNudge={(id, delta) => void notes.nudgeChat(id, delta)}
      />
      <div className="space-y-1 border-t border-neutral-200 px-2 py-2 dark:border-neutral-800">
        <SyncIndicator />
        <AccountRow onOpenAuth={onOpenAuth} />
        <div className="mt-1 flex items-center gap-1 px-1">
          <button
            type="button"
            title="查看并消解同步冲突"
            onClick={onOpenConflicts}
            className="tk-press flex h-8 items-center gap-1.5 rounded-lg px-2 text-xs text-neutral-600 hover:bg-neutral-200/70 hover:text-neutral-900 dark:text-neutral-300 dark:hover:bg-neutral-800 dark:hover:text-neutral-100"
          >
            <GitMerge size={15} className={conflicts > 0 ? "text-amber-500" : "text-neutral-400"} />
            冲突中心
            {conflicts > 0 && (
              <span className="min-w-4 rounded-full bg-amber-500 px-1 text-center text-[10px] font-semibold leading-4 text-white">{conflictBadge(conflicts)}</span>
            )}
          </button>
          <span className="flex-1" />
          <button type="button" title="设置" aria-label="设置" onClick={onOpenSettings} className={footerButton}>
            <Settings size={16} />
          </button>
        </div>
      </div>
      <WorkspaceNameDialog request={workspaces.nameRequest} onClose={workspaces.closeName} onConfirm={(request, text) => void workspaces.confirmName(request, text)} />
    </aside>
  );
}
