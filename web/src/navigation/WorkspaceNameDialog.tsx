import { useState } from "react";
import { DialogFrame } from "../shell/dialog/DialogFrame";

export type WorkspaceNameRequest = { kind: "create" } | { kind: "rename"; id: string; name: string };

export interface WorkspaceNameDialogProps {
  request: WorkspaceNameRequest | null;
  onClose(): void;
  /** Called with the trimmed, non-blank name. */
  onConfirm(request: WorkspaceNameRequest, name: string): void;
}

/** "新建工作空间" or "重命名工作空间": one name field; a blank name only closes. */
export function WorkspaceNameDialog({ request, onClose, onConfirm }: WorkspaceNameDialogProps) {
  const [text, setText] = useState("");
  const [shownFor, setShownFor] = useState<WorkspaceNameRequest | null>(null);
  if (request !== shownFor) {
    setShownFor(request);
    setText(request?.kind === "rename" ? request.name : "");
  }

  const confirm = () => {
    if (!request) return;
    const name = text.trim();
    if (name) onConfirm(request, name);
    onClose();
  };

  return (
    <DialogFrame
      open={request !== null}
      onClose={onClose}
      title={request?.kind === "rename" ? "重命名工作空间" : "新建工作空间"}
      footer={
        <>
          <button type="button" onClick={onClose} className="tk-press rounded-lg px-3 py-1.5 text-sm text-neutral-600 hover:bg-neutral-100 dark:text-neutral-300 dark:hover:bg-neutral-800">
            取消
          </button>
          <button type="button" disabled={!text.trim()} onClick={confirm} className="tk-press rounded-lg bg-sky-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-sky-700 disabled:opacity-40">
            确定
          </button>
        </>
      }
    >
      <input
        autoFocus
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") confirm();
        }}
        placeholder="工作空间名称"
        aria-label="工作空间名称"
        className="w-full rounded-lg border border-neutral-200 bg-white px-3 py-2 text-sm outline-none focus:border-sky-400 dark:border-neutral-700 dark:bg-neutral-900"
      />
    </DialogFrame>
  );
}
