// The answer the AI is still writing: the text so far, rendered, with a
// caret; bouncing dots before the first text; and a stop button.
import { MarkdownView } from "../ai/markdown/MarkdownView";
import { bubbleClass, MessageAvatar } from "./MessageAvatar";

export interface StreamingBubbleProps {
  /** The streaming answer; only its text so far is drawn. */
  message: { text: string };
  onCancel?: () => void;
}

const DOT_DELAYS = ["-0.3s", "-0.15s", "0s"];

export function StreamingBubble({ message, onCancel }: StreamingBubbleProps) {
  return (
    <div data-streaming className="tk-enter-up flex items-start gap-2 px-3 py-1.5">
      <MessageAvatar isUser={false} />
      <div className="flex min-w-0 max-w-[78%] flex-col items-start gap-1">
        <div className={bubbleClass(false)}>
          {message.text ? (
            <MarkdownView text={message.text} className="tk-streaming" />
          ) : (
            <span aria-label="AI 正在输入" role="status" className="flex h-[1lh] items-center gap-1">
              {DOT_DELAYS.map((delay) => (
                <span
                  key={delay}
                  className="size-1.5 animate-bounce rounded-full bg-neutral-400 dark:bg-neutral-500"
                  style={{ animationDelay: delay }}
                />
              ))}
            </span>
          )}
        </div>
        {onCancel && (
          <button
            type="button"
            onClick={onCancel}
            className="tk-press flex items-center gap-1.5 rounded-full px-2.5 py-1 text-xs text-neutral-500 ring-1 ring-neutral-200 hover:bg-neutral-100 hover:text-neutral-700 dark:text-neutral-400 dark:ring-neutral-700 dark:hover:bg-neutral-800 dark:hover:text-neutral-200"
          >
            <span aria-hidden className="size-2.5 rounded-[2px] bg-current" />
            停止生成
          </button>
        )}
      </div>
    </div>
  );
}
