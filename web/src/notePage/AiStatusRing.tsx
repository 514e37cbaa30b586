import clsx from "clsx";

interface RingLook {
  label: string;
  className: string;
}

// Turning rings leave their top side open so the motion shows.
const RING_LOOKS: Readonly<Record<string, RingLook>> = {
  unread: { label: "等待处理", className: "border-neutral-400 dark:border-neutral-500" },
  judging: { label: "AI 判断中", className: "border-amber-500 border-t-transparent animate-[tk-spin_1s_linear_infinite]" },
  generating: { label: "AI 生成中", className: "border-sky-500 border-t-transparent animate-[tk-spin_0.8s_linear_infinite]" },
  read: { label: "已处理", className: "border-emerald-500" },
  no_reply: { label: "AI 判断无需回复", className: "border-dashed border-neutral-400 dark:border-neutral-500" },
  waiting_network: { label: "等待网络", className: "border-amber-500/60" },
  failed: { label: "失败，可重试", className: "border-rose-500" },
};

/** The small ring beside a user message telling how far the AI has got; nothing for an unknown status. */
export function AiStatusRing({ status }: { status: string | undefined }) {
  const look = status && Object.prototype.hasOwnProperty.call(RING_LOOKS, status) ? RING_LOOKS[status] : undefined;
  if (!look) return null;
  return (
    <span
      role="img"
      title={look.label}
      aria-label={look.label}
      data-status={status}
      className={clsx("inline-block size-3.5 shrink-0 rounded-full border-2", look.className)}
    />
  );
}
