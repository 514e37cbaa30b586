import clsx from "clsx";
import { useMemo, useState } from "react";
import { DialogFrame } from "../shell/dialog/DialogFrame";
import { useConfirm } from "../shell/dialog/confirmContext";
import type { ChatRecord } from "../store/records";
import { buildNoteTree, isSameOrAncestor, type NoteTreeNode } from "./noteOrder";

export interface MoveNoteDialogProps {
  open: boolean;
  note: ChatRecord | null;
  notes: ChatRecord[];
  onClose(): void;
  onMove(id: string, parent: string | null): void;
}

function depthFirst(nodes: NoteTreeNode<ChatRecord>[], out: NoteTreeNode<ChatRecord>[] = []) {
  for (const node of nodes) {
    out.push(node);
    depthFirst(node.children, out);
  }
  return out;
}

/** "移动到…": picks a new parent (or the top level) for a note, never the note itself or one under it. */
export function MoveNoteDialog({ open, note, notes, onClose, onMove }: MoveNoteDialogProps) {
  const confirm = useConfirm();
  const [filter, setFilter] = useState("");
  const all = useMemo(() => depthFirst(buildNoteTree(notes)), [notes]);
  const wanted = filter.trim().toLowerCase();
  const shown = wanted ? all.filter((node) => node.note.title.toLowerCase().includes(wanted)) : all;

  const choose = async (target: ChatRecord | null) => {
    if (!note) return;
    const message = target ? `把「${note.title}」移到「${target.title}」下面？` : `把「${note.title}」移回顶层？`;
    if (!(await confirm({ title: "移动笔记", message, confirmText: "移动" }))) return;
    onMove(note.id, target?.id ?? null);
    setFilter("");
    onClose();
  };

  const close = () => {
    setFilter("");
    onClose();
  };

  return (
    <DialogFrame
      open={open}
      onClose={close}
      title="移动到…"
      footer={
        <button type="button" onClick={close} className="tk-press rounded-lg px-3 py-1.5 text-sm text-neutral-600 hover:bg-neutral-100 dark:text-neutral-300 dark:hover:bg-neutral-800">
          取消
        </button>
      }
    >
      <input
        value={filter}
        onChange={(event) => setFilter(event.target.value)}
        placeholder="搜索目标笔记"
        aria-label="搜索目标笔记"
        className="mb-2 w-full rounded-lg border border-neutral-200 bg-white px-3 py-1.5 text-sm outline-none focus:border-sky-400 dark:border-neutral-700 dark:bg-neutral-900"
      />
      <div role="listbox" aria-label="目标笔记" className="max-h-72 overflow-y-auto">
        <button type="button" role="option" aria-selected={false} onClick={() => void choose(null)} className="w-full rounded-lg px-2 py-1.5 text-left text-sm text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800">
          顶层（不挂在任何笔记下）
        </button>
        {note &&
          shown.map(({ note: target, depth }) => {
            const isSelf = target.id === note.id;
            const isBelow = !isSelf && isSameOrAncestor(notes, note.id, target.id);
            return (
              <button
                key={target.id}
                type="button"
                role="option"
                aria-selected={false}
                disabled={isSelf || isBelow}
                onClick={() => void choose(target)}
                style={{ paddingLeft: 8 + 14 * depth }}
                className={clsx(
                  "flex w-full items-center gap-2 rounded-lg py-1.5 pr-2 text-left text-sm",
                  isSelf || isBelow ? "cursor-default text-neutral-400 dark:text-neutral-600" : "text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800",
                )}
              >
                <span className="min-w-0 flex-1 truncate">{target.title}</span>
                {isSelf && <span className="shrink-0 text-[11px]">当前</span>}
                {isBelow && <span className="shrink-0 text-[11px]">子项</span>}
              </button>
            );
          })}
      </div>
    </DialogFrame>
  );
}
