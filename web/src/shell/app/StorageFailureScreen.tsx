import { PRODUCT_NAME, ProductMark } from "../ProductMark";
import { RecoveryUpdateBox } from "../slots/RecoveryUpdateBox";
import { reloadPage } from "../slots/reloadPage";
import type { ShellStorageFailure } from "./startupStore";

const NOTES_BY_CODE: Record<string, string[]> = {
  busy: [
    "笔记没有丢：数据还在本地，只是这一页暂时拿不到它。",
    "如果找不到那个页面，它可能藏在别的 App 的内置浏览器里（飞书 / 微信的另一个窗口、 后台未退出的页面）。把那个页面或 App 关掉，这里就会自己恢复。",
  ],
  timeout: [
    "你的笔记没有受影响：缺的只是启动用的引擎文件，本机数据一条都没动。",
    "页面已经在自动重试（每 3 秒一次，最多 3 次）。如果一直不行，先换一个网络 （比如关掉代理 / 切到手机热点）再点「重试」——这类失败基本都是链路把下载卡住了。",
  ],
};
NOTES_BY_CODE["sah-conflict"] = NOTES_BY_CODE.busy;
NOTES_BY_CODE["engine-load"] = NOTES_BY_CODE.timeout;

export interface StorageFailureScreenProps {
  failure: ShellStorageFailure;
  title: string;
  retrying: boolean;
  onRetry: () => void;
}

/** Shown in place of the application while the local store cannot be opened. */
export function StorageFailureScreen({ failure, title, retrying, onRetry }: StorageFailureScreenProps) {
  const notes = NOTES_BY_CODE[failure.code] ?? [];
  return (
    <div className="scroll-thin flex h-full overflow-y-auto bg-neutral-50 text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100">
      <div role="alert" className="tk-enter-up m-auto w-full max-w-lg px-6 py-10" data-testid="storage-failure">
        <div className="mb-6 flex items-center gap-2.5">
          <ProductMark size={28} />
          <span className="text-sm font-semibold">{PRODUCT_NAME}</span>
        </div>
        <h1 className="text-lg font-semibold">{title}</h1>
        <p className="mt-2 break-words text-sm text-neutral-700 dark:text-neutral-300">{failure.message}</p>
        {notes.length > 0 && (
          <div className="mt-3 space-y-1.5 text-xs text-neutral-500 dark:text-neutral-400">
            {notes.map((note) => (
              <p key={note}>{note}</p>
            ))}
          </div>
        )}
        <div className="mt-5 flex gap-2">
          <button
            type="button"
            disabled={retrying}
            className="tk-press rounded-lg bg-sky-600 px-4 py-2 text-sm font-medium text-white hover:bg-sky-700 disabled:opacity-60"
            onClick={onRetry}
          >
            {retrying ? "正在重试…" : "重试"}
          </button>
          <button
            type="button"
            className="tk-press rounded-lg bg-neutral-200 px-4 py-2 text-sm font-medium hover:bg-neutral-300 dark:bg-neutral-800 dark:hover:bg-neutral-700"
            onClick={reloadPage}
          >
            刷新页面
          </button>
        </div>
        <RecoveryUpdateBox />
        {failure.raw && (
          <details className="mt-5 text-xs">
            <summary className="cursor-pointer select-none text-neutral-500 dark:text-neutral-400">技术细节</summary>
            <pre className="mt-2 whitespace-pre-wrap break-words rounded-lg bg-neutral-100 p-3 font-mono text-[11px] text-neutral-700 dark:bg-neutral-900 dark:text-neutral-300">
              {failure.raw}
            </pre>
          </details>
        )}
        <p className="mt-8 border-t border-neutral-200 pt-4 text-xs text-neutral-500 dark:border-neutral-800 dark:text-neutral-400">
          在这个页面上暂时不能记笔记——先修好本地存储，免得写下来的东西一条都存不下。
          已登录的账号与云端数据不受影响，换一个能用的环境就能继续同步。
        </p>
      </div>
    </div>
  );
}
