// What the user is told of entity sync: the one-line status, help for the
// server's error codes, and a hook that keeps the engine's snapshot fresh.

import { useCallback, useEffect, useRef, useState } from "react";
import { getSyncEngine, type SyncStateSnapshot } from "./syncEngine";
import { onSyncComplete } from "./syncSignals";

const REFRESH_MS = 8000;

export const SYNC_ERROR_HELP: Readonly<Record<string, { summary: string; action?: string }>> = {
  CURSOR_EXPIRED: { summary: "本地同步进度落后太多，正在自动重建。", action: "如果一直停在这里，点「立即同步」再试一次。" },
  RATE_LIMITED: { summary: "请求太频繁，正在按服务端要求等待后重试。" },
  UNAUTHENTICATED: { summary: "登录状态已失效，同步暂停。", action: "重新登录后会自动继续。" },
  TOKEN_EXPIRED: { summary: "登录状态已失效，同步暂停。", action: "重新登录后会自动继续。" },
  FORBIDDEN: { summary: "这个空间你已没有写权限，相关改动不再上传。", action: "本地数据不会被删除；需要继续编辑请让空间所有者调整权限。" },
  READ_ONLY: { summary: "当前空间是只读的，改动不会上传。" },
  BATCH_TOO_LARGE: { summary: "一次提交的内容太大，正在拆小后重试。" },
  PROTOCOL_VERSION: { summary: "客户端与服务器协议版本不一致。", action: "升级到最新版本后再同步。" },
  SCHEMA_VIOLATION: { summary: "有一条改动服务端无法接受，已停止上传它。", action: "见下方「未上传的改动」，可以重试或丢弃。" },
  PARENT_NOT_FOUND: { summary: "改动所属的笔记或空间还不存在，已停止上传。", action: "先同步一次让父级数据到位，再重试。" },
  INTERNAL: { summary: "服务器处理出错，稍后会自动重试。" },
  NETWORK: { summary: "网络连接不稳定，稍后会自动重试。" },
};

const DEFAULT_HELP = { summary: "同步没有完成，稍后会自动重试。" };

/** The help for a stored error's code (looked up upper-cased). */
export function syncErrorHelp(code: string | undefined): { summary: string; action?: string } {
  const key = code?.toUpperCase();
  return key && Object.hasOwn(SYNC_ERROR_HELP, key) ? SYNC_ERROR_HELP[key] : DEFAULT_HELP;
}

/** The sync indicator's one line. */
export function syncStatusLabel(snapshot: SyncStateSnapshot | null, signedIn: boolean, online: boolean): string {
  if (!signedIn) return "未登录 · 仅本地保存";
  if (!online) return "离线 · 联网后同步";
  if (snapshot?.health === "quarantined") return `${snapshot.quarantinedCount} 项未上传`;
  if (snapshot?.health === "error") return "同步失败 · 点击查看";
  if (snapshot && snapshot.pendingCount > 0) return `${snapshot.pendingCount} 项待同步`;
  return "已同步";
}

/** The engine's status while signed in (null signed out), read at mount, after each run and every 8 s. */
export function useSyncStatus(signedIn: boolean) {
  const [stored, setStored] = useState<SyncStateSnapshot | null>(null);
  const [syncing, setSyncing] = useState(false);
  const syncingRef = useRef(false);
  const signedInRef = useRef(signedIn);
  useEffect(() => {
    signedInRef.current = signedIn;
  });

  // A failed read keeps the previous snapshot.
  const refresh = useCallback(
    () =>
      signedInRef.current
        ? getSyncEngine()
            .getSyncStateSnapshot()
            .then(
              (next) => {
                if (signedInRef.current) setStored(next);
              },
              (error: unknown) => console.warn("[sync] 读取同步状态失败:", error),
            )
        : Promise.resolve(),
    [],
  );

  useEffect(() => {
    if (!signedIn) return;
    signedInRef.current = true;
    refresh();
    const stop = onSyncComplete(() => void refresh());
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => {
      stop();
      clearInterval(timer);
    };
  }, [signedIn, refresh]);

  const syncNow = useCallback(async () => {
    if (syncingRef.current || !signedInRef.current) return;
    syncingRef.current = true;
    setSyncing(true);
    try {
      await getSyncEngine().sync();
    } catch (error) {
      console.error("[sync] 立即同步失败:", error);
    } finally {
      await refresh();
      syncingRef.current = false;
      setSyncing(false);
    }
  }, [refresh]);

  // Signed out, there is no snapshot; the one of the last account is never shown.
  return { snap: signedIn ? stored : null, syncing, refresh, syncNow };
}
