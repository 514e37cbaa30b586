// The sync status dialog: how the last runs went, what the server would not
// take, and the way to send it again or let it go.

import clsx from "clsx";
import { ChevronRight, CircleCheck, Clock, CloudUpload, RefreshCw, TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { formatDateTime } from "../notePage/timeFormat";
import { DialogFrame } from "../shell/dialog/DialogFrame";
import { useConfirm } from "../shell/dialog/confirmContext";
import { getSyncEngine, type QuarantinedChange, type SyncStateSnapshot } from "../sync/syncEngine";
import { syncErrorHelp } from "../sync/syncStatus";

const KIND_LABELS: Record<string, string> = { workspace: "工作空间", chat: "笔记", message: "消息", audio: "录音", audio_record: "录音" };

export interface SyncStatusDialogProps {
  open: boolean;
  onClose: () => void;
  snapshot: SyncStateSnapshot | null;
  isOnline: boolean;
  onChanged: () => void | Promise<void>;
}

export function SyncStatusDialog({ open, onClose, snapshot, isOnline, onChanged }: SyncStatusDialogProps) {
  const confirm = useConfirm();
  const [rows, setRows] = useState<QuarantinedChange[]>([]);
  const [busy, setBusy] = useState(false);
  const quarantinedCount = snapshot?.quarantinedCount ?? 0;
  const pendingCount = snapshot?.pendingCount ?? 0;
  const health = snapshot?.health ?? "ok";

  const loadRows = () =>
    getSyncEngine()
      .listQuarantined(20)
      .then(setRows, () => setRows([]));

  useEffect(() => {
    if (open) void loadRows();
  }, [open, quarantinedCount]);

  const act = async (action: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      console.warn("[sync] 同步操作失败:", error);
    } finally {
      setBusy(false);
    }
  };

  const syncNow = () =>
    act(async () => {
      await getSyncEngine().sync();
      await onChanged();
    });
  const retry = () =>
    act(async () => {
      await getSyncEngine().retryQuarantined();
      await onChanged();
    });
  const discard = () =>
    act(async () => {
      const n = rows.length || quarantinedCount;
      const confirmed = await confirm({
        title: "丢弃未上传项",
        message: `这 ${n} 项改动不会再上传到服务端，本地数据不受影响。如果其中有删除，服务端上那条数据会保留下来（其他设备仍能看到它）。`,
        confirmText: "丢弃",
        danger: true,
      });
      if (!confirmed) return;
      await getSyncEngine().discardQuarantined();
      await loadRows();
      await onChanged();
    });

  const headline = !isOnline
    ? "当前离线，改动会在联网后自动上传"
    : health === "quarantined"
      ? `有 ${quarantinedCount} 项改动没能上传成功`
      : health === "error"
        ? "上次同步失败，正在自动重试"
        : "所有改动都已同步";
  const lastError = snapshot?.lastError ?? null;
  const help = syncErrorHelp(lastError?.code);

  const footer = (
    <div className="flex flex-wrap items-center justify-end gap-2">
      <button type="button" className={buttonClass("plain")} onClick={onClose}>
        关闭
      </button>
      <button type="button" data-testid="sync-now" className={buttonClass("plain")} disabled={busy || !isOnline} onClick={() => void syncNow()}>
        立即同步
      </button>
      {quarantinedCount > 0 && (
        <>
          <button type="button" data-testid="sync-discard" className={buttonClass("danger")} disabled={busy} onClick={() => void discard()}>
            丢弃
          </button>
          <button type="button" data-testid="sync-retry" className={buttonClass("primary")} disabled={busy} onClick={() => void retry()}>
            重试未上传项
          </button>
        </>
      )}
    </div>
  );

  return (
    <DialogFrame open={open} onClose={onClose} title="同步状态" footer={footer} width="max-w-lg">
      <div data-testid="sync-status-dialog" className="space-y-4 text-sm">
        <div className="flex items-start gap-3">
          {health === "quarantined" ? (
            <TriangleAlert className="mt-0.5 shrink-0 text-amber-500" size={22} />
          ) : health === "error" ? (
            <TriangleAlert className="mt-0.5 shrink-0 text-rose-500" size={22} />
          ) : (
            <CircleCheck className="mt-0.5 shrink-0 text-emerald-500" size={22} />
          )}
          <div className="min-w-0">
            <p className="font-medium text-neutral-900 dark:text-neutral-100">{headline}</p>
            <p className="mt-1 flex items-center gap-1.5 text-xs text-neutral-500 dark:text-neutral-400">
              <Clock size={13} />
              {snapshot?.lastSuccessAt ? `上次成功：${formatDateTime(snapshot.lastSuccessAt)}` : "还没有成功同步过"}
            </p>
          </div>
        </div>

        {lastError && (
          <div className="rounded-lg border border-rose-200 bg-rose-50 p-3 text-rose-800 dark:border-rose-900/60 dark:bg-rose-950/40 dark:text-rose-200">
            <p className="text-xs font-medium">
              {`上次失败（${formatDateTime(lastError.at)}）`}
              {lastError.code ? ` · ${lastError.code}` : ""}
            </p>
            <p className="mt-1">{help.summary}</p>
            {help.action && <p className="mt-1 text-xs opacity-90">{help.action}</p>}
            <details className="group mt-2 text-xs">
              <summary className="flex cursor-pointer list-none items-center gap-1 opacity-80">
                <ChevronRight size={12} className="transition-transform group-open:rotate-90" />
                技术细节
              </summary>
              <p className="mt-1 break-all font-mono opacity-80">{lastError.message}</p>
            </details>
          </div>
        )}

        {quarantinedCount > 0 && (
          <div>
            <p className="flex items-center gap-1.5 font-medium text-neutral-800 dark:text-neutral-100">
              <CloudUpload size={15} />
              未上传的改动（不会自动重试）
            </p>
            <ul data-testid="sync-quarantined" className="mt-2 max-h-48 space-y-1.5 overflow-y-auto rounded-lg border border-neutral-200 p-2 dark:border-neutral-800">
              {rows.length === 0 ? (
                <li className="px-1 py-1 text-neutral-500 dark:text-neutral-400">正在读取…</li>
              ) : (
                rows.map((row) => (
                  <li key={row.changeId} className="rounded-md bg-neutral-50 px-2 py-1.5 dark:bg-neutral-800/60">
                    <p className="text-neutral-800 dark:text-neutral-100">
                      {KIND_LABELS[row.entityType] ?? row.entityType}
                      <span className="mx-1.5 font-mono text-xs text-neutral-500 dark:text-neutral-400">{row.entityId.slice(0, 8)}</span>
                      {row.operation === "delete" ? "删除" : "修改"}
                    </p>
                    <p className="mt-0.5 break-all text-xs text-neutral-500 dark:text-neutral-400">{row.lastError || "未知原因（旧版本记录的失败）"}</p>
                  </li>
                ))
              )}
            </ul>
            <p className="mt-2 text-xs leading-relaxed text-neutral-500 dark:text-neutral-400">
              这些改动仍保存在本机，没有被删除。「重试未上传项」会清掉隔离标记重新推送； 如果是权限问题，先确认你在该空间里还有编辑权限。确实推不上去的可以「丢弃」—— 只丢弃待发登记，代价是服务端那侧保持原样。
            </p>
          </div>
        )}

        {pendingCount > 0 && (
          <p className="flex items-center gap-1.5 text-neutral-600 dark:text-neutral-300">
            <RefreshCw size={14} className={clsx(busy && "animate-spin")} />
            {`还有 ${pendingCount} 项等待上传，会在网络恢复后自动同步`}
          </p>
        )}
      </div>
    </DialogFrame>
  );
}

function buttonClass(kind: "plain" | "danger" | "primary"): string {
  return clsx(
    "tk-press rounded-lg px-3 py-1.5 text-sm font-medium disabled:cursor-not-allowed disabled:opacity-50",
    kind === "plain" && "text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800",
    kind === "danger" && "text-rose-600 hover:bg-rose-50 dark:text-rose-400 dark:hover:bg-rose-950/50",
    kind === "primary" && "bg-sky-600 text-white hover:bg-sky-700 dark:bg-sky-500 dark:hover:bg-sky-400",
  );
}
