import { useEffect, useRef, useState } from "react";
import { PRODUCT_NAME, ProductMark } from "../ProductMark";
import { reloadPage } from "../slots/reloadPage";
import { buildCrashReport, type DiagnosticsSource } from "./crashReport";
import { errorMessageOf, errorStackOf } from "./errorText";
import { enterSafeMode } from "./safeMode";

const COPIED_FOR_MS = 2000;

// Loaded on demand: the diagnostics code is not needed unless the user copies.
const loadDiagnostics = async (): Promise<DiagnosticsSource> => {
  const module = await import("../slots/diagnostics");
  return {
    collect: () => module.collectDiagnostics(),
    summarize: (snapshot) => module.summarizeDiagnostics(snapshot as Record<string, unknown>),
  };
};

export interface CrashScreenProps {
  error: unknown;
  onRetry?: () => void;
}

/** The full-window screen shown in place of an application that failed to render. */
export function CrashScreen({ error, onRetry }: CrashScreenProps) {
  const [isCopied, setIsCopied] = useState(false);
  const copiedTimer = useRef<number | undefined>(undefined);
  const stack = errorStackOf(error);

  useEffect(() => () => window.clearTimeout(copiedTimer.current), []);

  const handleSafeRestart = () => {
    enterSafeMode();
    reloadPage();
  };

  const handleCopy = async () => {
    let source: DiagnosticsSource;
    try {
      source = await loadDiagnostics();
    } catch (failure) {
      source = { collect: () => Promise.reject(failure), summarize: () => "" };
    }
    const report = await buildCrashReport(error, source);
    try {
      await navigator.clipboard.writeText(report);
    } catch {
      return;
    }
    setIsCopied(true);
    window.clearTimeout(copiedTimer.current);
    copiedTimer.current = window.setTimeout(() => setIsCopied(false), COPIED_FOR_MS);
  };

  const buttonClass =
    "tk-press rounded-lg px-3.5 py-2 text-sm font-medium transition-colors disabled:opacity-60";

  return (
    <div className="flex min-h-full items-center justify-center bg-neutral-50 p-6 text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100">
      <div
        role="alert"
        className="tk-enter-up w-full max-w-lg rounded-2xl border border-neutral-200 bg-white p-6 shadow-sm dark:border-neutral-800 dark:bg-neutral-900"
      >
        <div className="mb-5 flex items-center gap-2.5">
          <ProductMark size={28} />
          <span className="text-sm font-semibold">{PRODUCT_NAME}</span>
        </div>
        <h1 className="text-lg font-semibold">界面出错了</h1>
        <p className="mt-2 text-sm text-neutral-600 dark:text-neutral-400">
          你的笔记没有丢：内容在本机数据库里，这个页面只是渲染失败了。
        </p>
        <p className="mt-3 break-words rounded-lg bg-red-50 px-3 py-2 font-mono text-xs text-red-700 dark:bg-red-950/40 dark:text-red-300">
          {errorMessageOf(error)}
        </p>
        <div className="mt-5 flex flex-wrap gap-2">
          {onRetry && (
            <button type="button" className={`${buttonClass} bg-sky-600 text-white hover:bg-sky-700`} onClick={onRetry}>
              重试
            </button>
          )}
          <button
            type="button"
            className={`${buttonClass} bg-neutral-100 hover:bg-neutral-200 dark:bg-neutral-800 dark:hover:bg-neutral-700`}
            onClick={reloadPage}
          >
            重新加载
          </button>
          <button
            type="button"
            className={`${buttonClass} bg-neutral-100 hover:bg-neutral-200 dark:bg-neutral-800 dark:hover:bg-neutral-700`}
            onClick={handleSafeRestart}
          >
            安全模式重启
          </button>
          <button
            type="button"
            className={`${buttonClass} bg-neutral-100 hover:bg-neutral-200 dark:bg-neutral-800 dark:hover:bg-neutral-700`}
            onClick={() => void handleCopy()}
          >
            {isCopied ? "已复制" : "复制错误与诊断"}
          </button>
        </div>
        <div className="mt-5 space-y-1.5 text-xs text-neutral-500 dark:text-neutral-400">
          <p>诊断快照只含计数、同步状态与最近的事件码，不含任何笔记正文。</p>
          <p>
            安全模式会跳过「恢复上次打开的笔记」，让你先进到笔记列表；进去之后可以在 设置 → 本地数据里导出一份数据库备份。
          </p>
        </div>
        {stack && (
          <details className="mt-4 text-xs">
            <summary className="cursor-pointer select-none text-neutral-500 dark:text-neutral-400">技术细节</summary>
            <pre className="scroll-thin mt-2 max-h-64 overflow-auto whitespace-pre-wrap break-words rounded-lg bg-neutral-100 p-3 font-mono text-[11px] text-neutral-700 dark:bg-neutral-800 dark:text-neutral-300">
              {stack}
            </pre>
          </details>
        )}
      </div>
    </div>
  );
}
