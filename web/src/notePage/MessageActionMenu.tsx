import clsx from "clsx";
import type { MessageAction, MessageActionId } from "./messageActions";

export interface MessageActionMenuProps {
  actions: MessageAction[];
  onChoose: (id: MessageActionId) => void;
  className?: string;
}

/** The row of a message's actions; the danger item follows a thin separator. */
export function MessageActionMenu({ actions, onChoose, className }: MessageActionMenuProps) {
  return (
    <div
      role="menu"
      className={clsx(
        "flex w-max items-center gap-0.5 rounded-lg bg-white p-0.5 text-xs shadow-md ring-1 ring-neutral-200 dark:bg-neutral-800 dark:ring-neutral-700",
        className,
      )}
    >
      {actions.map((action) => (
        <span key={action.id} className="flex items-center gap-0.5">
          {action.isDanger && <span aria-hidden className="mx-0.5 h-4 w-px bg-neutral-200 dark:bg-neutral-700" />}
          <button
            type="button"
            role="menuitem"
            title={action.label}
            aria-label={action.label}
            onClick={() => onChoose(action.id)}
            className={clsx(
              "tk-press whitespace-nowrap rounded-md px-2 py-1",
              action.isDanger
                ? "text-rose-600 hover:bg-rose-50 dark:text-rose-400 dark:hover:bg-rose-950/50"
                : "text-neutral-600 hover:bg-neutral-100 dark:text-neutral-300 dark:hover:bg-neutral-700",
            )}
          >
            {action.label}
          </button>
        </span>
      ))}
    </div>
  );
}
