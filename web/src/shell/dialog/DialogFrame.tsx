import clsx from "clsx";
import { X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useBackHandler } from "../back/useBackHandler";
import { useMountTransition } from "../motion/useMountTransition";

export const DIALOG_EXIT_MS = 160;

export interface DialogFrameProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  /** A max-width class; 28 rem unless given. */
  width?: string;
}

// Open dialogs, oldest first: Escape closes only the topmost one.
const openDialogs: symbol[] = [];

/**
 * The frame every dialog of the front-end uses: a dimmed backdrop and a card
 * placed in the document body. While open, Escape, a back action and a press
 * on the backdrop close it. It stays shown for a moment after closing, with
 * the content it had while open, so it does not change while it fades.
 */
export function DialogFrame({ open, onClose, title, children, footer, width = "max-w-md" }: DialogFrameProps) {
  const { mounted, exiting } = useMountTransition(open, DIALOG_EXIT_MS);
  const titleId = useId();
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  // The content it had while open, kept for the fade after closing.
  const [kept, setKept] = useState({ title, children, footer });
  if (open && (kept.title !== title || kept.children !== children || kept.footer !== footer)) {
    setKept({ title, children, footer });
  }

  useBackHandler(open, onClose);

  useEffect(() => {
    if (!open) return;
    const token = Symbol("dialog");
    openDialogs.push(token);
    const handleKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || openDialogs[openDialogs.length - 1] !== token) return;
      event.preventDefault();
      onCloseRef.current();
    };
    document.addEventListener("keydown", handleKey);
    return () => {
      document.removeEventListener("keydown", handleKey);
      openDialogs.splice(openDialogs.indexOf(token), 1);
    };
  }, [open]);

  if (!mounted) return null;
  const content = open ? { title, children, footer } : kept;

  return createPortal(
    <div
      className={clsx(
        "fixed inset-0 z-50 flex items-center justify-center bg-black/40 px-4 pb-[calc(var(--safe-bottom)+var(--kb-height)+1rem)] pt-[calc(var(--safe-top)+1rem)]",
        exiting ? "tk-exit-fade" : "tk-enter-fade",
      )}
      onPointerDown={(event) => {
        if (open && event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={content.title ? titleId : undefined}
        className={clsx(
          "flex max-h-full w-full flex-col overflow-hidden rounded-2xl bg-white text-neutral-900 shadow-xl dark:bg-neutral-900 dark:text-neutral-100",
          width,
          exiting ? "tk-exit-scale" : "tk-enter-scale",
        )}
      >
        {content.title && (
          <div className="flex shrink-0 items-center gap-2 border-b border-neutral-100 py-3 pl-5 pr-3 dark:border-neutral-800">
            <h2 id={titleId} className="min-w-0 flex-1 truncate text-base font-semibold">
              {content.title}
            </h2>
            <button
              type="button"
              aria-label="关闭"
              className="tk-press rounded-md p-1.5 text-neutral-500 hover:bg-neutral-100 dark:hover:bg-neutral-800"
              onClick={() => open && onClose()}
            >
              <X size={16} />
            </button>
          </div>
        )}
        <div className="scroll-thin min-h-0 flex-1 overflow-y-auto px-5 py-4">{content.children}</div>
        {content.footer && (
          <div className="flex shrink-0 justify-end gap-2 border-t border-neutral-100 px-5 py-3 dark:border-neutral-800">
            {content.footer}
          </div>
        )}
      </div>
    </div>,
    document.body,
  );
}
