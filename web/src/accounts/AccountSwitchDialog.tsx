import { DialogFrame } from "../shell/dialog/DialogFrame";

export interface AccountSwitchDialogProps {
  open: boolean;
  /** Unsent local changes that signing in would discard. */
  pendingCount: number | undefined;
  onCancel: () => void;
  onConfirm: () => void;
}

/** Asks before a sign-in discards another account's unsent local changes. */
export function AccountSwitchDialog({ open, pendingCount, onCancel, onConfirm }: AccountSwitchDialogProps) {
  return (
    <DialogFrame
      open={open}
      onClose={onCancel}
      title="切换账号会丢弃本机数据"
      width="max-w-sm"
      footer={
        <>
          <button
            type="button"
            autoFocus
            className="tk-press rounded-lg px-3.5 py-2 text-sm font-medium text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800"
            onClick={onCancel}
          >
            取消
          </button>
          <button
            type="button"
            className="tk-press rounded-lg bg-red-600 px-3.5 py-2 text-sm font-medium text-white hover:bg-red-700"
            onClick={onConfirm}
          >
            丢弃并登录
          </button>
        </>
      }
    >
      <p className="text-sm leading-relaxed text-neutral-700 dark:text-neutral-300">
        本机数据属于另一个账号，其中还有
        <span className="mx-0.5 font-semibold text-red-600 dark:text-red-400">{pendingCount ?? 0}</span>
        项改动没能上传。继续登录会清空本机的工作空间、笔记与录音，这些改动将无法找回。
      </p>
      <p className="mt-3 rounded-lg bg-amber-50 px-3 py-2 text-xs leading-relaxed text-amber-800 dark:bg-amber-950/40 dark:text-amber-300">
        如果是网络问题，建议先取消、回到原账号把数据同步完再来切换。
      </p>
    </DialogFrame>
  );
}
