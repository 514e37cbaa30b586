import { Plus } from "lucide-react";
import { useState } from "react";
import { useNoteActions } from "./useNoteActions";
import { NotesPanel } from "./NotesPanel";
import type { NoteViewMode } from "./viewMode";
import { listedWorkspaces } from "./listedWorkspaces";
import { useApp } from "../shell/app/appContext";

/** The narrow layout's notes: a header with the new-note button over the notes panel in the tab's view. */
export function MobileNotesPage({ viewMode }: { viewMode: NoteViewMode }) {
  const { workspaces, currentWorkspaceId } = useApp();
  const notes = useNoteActions();
  const [keyword, setKeyword] = useState("");
  const current = listedWorkspaces(workspaces).find((workspace) => workspace.id === currentWorkspaceId);

  return (
    <div data-testid="mobile-notes-page" className="flex h-full flex-col bg-neutral-50 dark:bg-neutral-950">
      <header className="flex items-center gap-3 px-4 pb-3 pt-4">
        <div className="min-w-0 flex-1">
          <h1 className="text-lg font-semibold text-neutral-900 dark:text-neutral-50">笔记</h1>
          <p className="truncate text-xs text-neutral-500 dark:text-neutral-400">{current?.name ?? "工作空间"}</p>
        </div>
        <button
          type="button"
          aria-label="新建笔记"
          onClick={() => void notes.createAndOpen({}, false)}
          className="tk-press flex items-center gap-1 rounded-full bg-sky-600 px-3.5 py-1.5 text-sm font-medium text-white shadow-sm hover:bg-sky-700"
        >
          <Plus size={15} /> 新建
        </button>
      </header>
      <NotesPanel
        notes={notes.notes}
        selectedId={null}
        viewMode={viewMode}
        onViewModeChange={() => undefined}
        showViewToggle={false}
        keyword={keyword}
        onKeywordChange={setKeyword}
        onSelectChat={(id) => void notes.openNote(id)}
        onRename={(id, title) => void notes.renameChat(id, title)}
        onDelete={(note) => void notes.confirmDelete(note)}
        onMove={(id, parent) => void notes.moveChat(id, parent)}
        onDrop={(id, parent, beforeId) => void notes.dropChat(id, parent, beforeId)}
        onNudge={(id, delta) => void notes.nudgeChat(id, delta)}
      />
    </div>
  );
}
