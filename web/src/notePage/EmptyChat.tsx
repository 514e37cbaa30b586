import { ArrowLeft, FolderTree, Keyboard, Mic, MessageSquareText } from "lucide-react";
import type { ReactNode } from "react";
import { useTransitionNavigate } from "../shell/motion/navigateWithTransition";
import { useSendMode } from "../shell/preferences/useSendMode";
import { PRODUCT_NAME } from "../shell/ProductMark";
import { FINE_POINTER_QUERY, useMediaQuery, WIDE_LAYOUT_QUERY } from "../shell/useMediaQuery";

function Tile({ icon, text }: { icon: ReactNode; text: string }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-xl border border-neutral-200 bg-white px-3 py-4 text-xs text-neutral-600 dark:border-neutral-800 dark:bg-neutral-900 dark:text-neutral-300">
      <span className="text-sky-500 dark:text-sky-400">{icon}</span>
      {text}
    </div>
  );
}

/** What the note page shows without a note, or for a note that does not exist. */
export default function EmptyChat() {
  const isWide = useMediaQuery(WIDE_LAYOUT_QUERY);
  const isFinePointer = useMediaQuery(FINE_POINTER_QUERY);
  const sendMode = useSendMode();
  const navigate = useTransitionNavigate();
  const sendKey = !isFinePointer ? "点按发送" : sendMode === "enter" ? "Enter 发送" : "Ctrl/⌘+Enter 发送";
  return (
    <div data-testid="empty-chat" className="flex h-full flex-col">
      {!isWide && (
        <header className="flex h-14 shrink-0 items-center gap-2 border-b border-neutral-200 px-2 dark:border-neutral-800">
          <button
            type="button"
            onClick={() => navigate("/")}
            title="返回笔记列表"
            aria-label="返回笔记列表"
            className="flex h-8 w-8 items-center justify-center rounded-lg text-neutral-500 hover:bg-neutral-100 dark:text-neutral-400 dark:hover:bg-neutral-800"
          >
            <ArrowLeft size={18} />
          </button>
          <span className="text-[15px] font-semibold">{PRODUCT_NAME}</span>
        </header>
      )}
      <div className="flex flex-1 flex-col items-center justify-center gap-4 px-6 text-center">
        <div className="flex h-16 w-16 items-center justify-center rounded-2xl bg-sky-50 text-sky-500 dark:bg-sky-950/60 dark:text-sky-400">
          <MessageSquareText size={32} />
        </div>
        <h2 className="text-lg font-semibold text-neutral-900 dark:text-neutral-100">选择或新建一条笔记</h2>
        <p className="max-w-sm text-sm leading-relaxed text-neutral-500 dark:text-neutral-400">
          打开笔记列表选一条继续记录，或新建一条。Tarnwick 会用 AI 帮你整理、回答与摘要。
        </p>
        <div className="mt-2 grid w-full max-w-md grid-cols-3 gap-2">
          <Tile icon={<Keyboard size={18} />} text={sendKey} />
          <Tile icon={<Mic size={18} />} text="支持语音笔记" />
          <Tile icon={<FolderTree size={18} />} text="树形整理与搜索" />
        </div>
      </div>
    </div>
  );
}
