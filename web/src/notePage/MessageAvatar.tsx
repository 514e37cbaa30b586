import clsx from "clsx";

/** The 32 px disc beside a message: "我" for the user, "AI" for the assistant. */
export function MessageAvatar({ isUser }: { isUser: boolean }) {
  return (
    <span
      aria-hidden
      className={clsx(
        "flex size-8 shrink-0 select-none items-center justify-center rounded-full text-xs font-semibold",
        isUser ? "bg-sky-500 text-white dark:bg-sky-600" : "bg-neutral-200 text-neutral-600 dark:bg-neutral-700 dark:text-neutral-200",
      )}
    >
      {isUser ? "我" : "AI"}
    </span>
  );
}

/** The body of one bubble: 15 px text that may break anywhere rather than overflow. */
export function bubbleClass(isUser: boolean): string {
  return clsx(
    "min-w-0 max-w-full rounded-2xl px-3.5 py-2 text-[15px] leading-relaxed [overflow-wrap:anywhere]",
    isUser
      ? "rounded-tr-md bg-sky-100 text-neutral-900 dark:bg-sky-900/45 dark:text-sky-50"
      : "rounded-tl-md bg-white text-neutral-900 shadow-sm ring-1 ring-neutral-200 dark:bg-neutral-900 dark:text-neutral-100 dark:ring-neutral-700/80",
  );
}
