// How a failure to reach the local store is classified and worded for the
// storage gate.

import { errorText } from "../lib/errorText";

export type StorageFailureCode = "busy" | "sah-conflict" | "timeout" | "engine-load" | "no-opfs" | "no-vfs" | "unknown";

/** A classified storage failure raised by a driver. No code path of the desktop driver raises it. */
export class StorageUnavailableError extends Error {
  readonly code: StorageFailureCode;
  readonly raw: string;

  constructor(code: StorageFailureCode, message: string, raw = "") {
    super(message);
    this.name = "StorageUnavailableError";
    this.code = code;
    this.raw = raw;
  }
}

export interface StorageFailure {
  code: StorageFailureCode;
  message: string;
  raw: string;
}

const ACCESS_HANDLE_CONFLICTS = [
  /another open access handle/i,
  /access handles cannot be created/i,
  /access handle[^.]{0,60}(?:already|referenced)/i,
  /writable stream associated with the same file/i,
];

/** Whether an error text says the database file is held by another page. */
export function isAccessHandleConflict(text: string): boolean {
  return ACCESS_HANDLE_CONFLICTS.some((pattern) => pattern.test(text));
}

/** Failures the gate retries by itself (every 3 s). */
export function isRetryableStorageCode(code: string): boolean {
  return code === "busy" || code === "sah-conflict" || code === "timeout" || code === "engine-load";
}

/** Retryable failures the gate retries at most 3 times. */
export function isLimitedRetryStorageCode(code: string): boolean {
  return code === "timeout" || code === "engine-load";
}

function slot(cause: string | undefined): string {
  return cause ? `（${cause}）` : "";
}

/** The message the gate shows for a code, with the cause in full-width parentheses where the wording has room. */
export function storageFailureMessage(code: string, cause?: string): string {
  switch (code) {
    case "busy":
    case "sah-conflict":
      return "同一时间只允许一个页面读写本地笔记库，这一页暂时打不开——两个页面同时写会互相覆盖。关掉其它 Tarnwick 标签页或窗口后，这里会自动恢复。";
    case "timeout":
      return `本地数据库迟迟没有响应${slot(cause)}。多半是引擎文件下载被网络卡住了（链路抖动、代理/加速器、内嵌浏览器都常见），正在自动重试；也可以在重试几次后手动点「重试」，或用下面的「刷新页面」。`;
    case "engine-load":
      return `本地数据库引擎没能下载完整${slot(cause)}。它只是启动用的程序文件，本机笔记没有受影响；重试会从已缓存的部分继续。如果反复失败，换一个网络或换成系统浏览器打开。`;
    case "no-opfs":
      return "当前浏览器不提供本地文件系统（OPFS），没法在本机保存笔记——常见于很旧的系统浏览器，或禁用了站点数据的环境。请换用最新版 Safari / Chrome，或使用桌面端、Android 客户端。";
    case "no-vfs":
      return `本地数据库打不开${slot(cause)}。当前页面没有跨源隔离，兼容存储也没能建立，通常发生在内嵌浏览器里。`;
    default:
      return `本地数据库打不开${slot(cause)}。刷新页面重试；仍然失败可以展开技术细节反馈。`;
  }
}

export const STORAGE_FAILURE_TITLES: Readonly<Record<StorageFailureCode, string>> = {
  busy: "本地笔记库正被另一个页面占用",
  "sah-conflict": "本地笔记库正被另一个页面占用",
  timeout: "本地数据库迟迟没有响应",
  "engine-load": "数据库引擎没能加载完整",
  "no-opfs": "当前浏览器无法保存笔记",
  "no-vfs": "本地存储初始化失败",
  unknown: "本地数据打不开",
};

/** Classifies any error value for the gate. The desktop program's error texts become `unknown` with the text as cause. */
export function toStorageFailure(error: unknown): StorageFailure {
  if (error instanceof StorageUnavailableError) return { code: error.code, message: error.message, raw: error.raw };
  const text = errorText(error);
  if (isAccessHandleConflict(text)) return { code: "sah-conflict", message: storageFailureMessage("sah-conflict"), raw: text };
  return { code: "unknown", message: storageFailureMessage("unknown", text), raw: text };
}
