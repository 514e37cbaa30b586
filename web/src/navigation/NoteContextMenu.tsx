import clsx from "clsx";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useBackHandler } from "../shell/back/useBackHandler";

export interface NoteMenuItem {
  key: string;
  label: string;
  ariaLabel?: string;
  icon?: ReactNode;
  disabled?: boolean;
  dangerous?: boolean;
  onSelect(): void;
}

export interface NoteContextMenuProps {
  x: number;
  y: number;
  items: NoteMenuItem[];
  onClose(): void;
}

const EDGE_GAP = 8;

/** A right button, a ctrl-click, or the keyboard's menu key (which reports 0, 0). */
export function isContextMenuEvent(event: { button: number; ctrlKey: boolean; clientX: number; clientY: number }): boolean {
  return event.button === 2 || event.ctrlKey || (event.clientX === 0 && event.clientY === 0);
}

/**
 * The floating menu "笔记操作" over a transparent backdrop, kept 8 px inside
 * the window. Arrow keys move among enabled items; Escape and Back close it.
 * Choosing an item closes the menu first, then runs the item.
 */
export function NoteContextMenu({ x, y, items, onClose }: NoteContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ left: x, top: y });
  useBackHandler(true, onClose);

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const { width, height } = menu.getBoundingClientRect();
    setPosition({
      left: Math.max(EDGE_GAP, Math.min(x, window.innerWidth - width - EDGE_GAP)),
      top: Math.max(EDGE_GAP, Math.min(y, window.innerHeight - height - EDGE_GAP)),
    });
  }, [x, y]);

  useEffect(() => {
    menuRef.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
  }, []);

  const handleKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const enabled = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];
    if (enabled.length === 0) return;
    const at = enabled.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    enabled[(at + step + enabled.length) % enabled.length].focus();
  };

  return createPortal(
    <div
      className="fixed inset-0 z-50"
      data-testid="note-menu-backdrop"
      onClick={onClose}
      onContextMenu={(event) => {
        event.preventDefault();
        onClose();
      }}
    >
      <div
        ref={menuRef}
        role="menu"
        aria-label="笔记操作"
        onKeyDown={handleKeyDown}
        onClick={(event) => event.stopPropagation()}
        style={{ left: position.left, top: position.top }}
        className="tk-enter-fade fixed min-w-44 rounded-xl border border-neutral-200 bg-white p-1 shadow-lg shadow-neutral-900/10 dark:border-neutral-700 dark:bg-neutral-900 dark:shadow-black/40"
      >
        {items.map((item) => (
          <button
            key={item.key}
            type="button"
            role="menuitem"
            aria-label={item.ariaLabel}
            disabled={item.disabled}
            onClick={() => {
              onClose();
              item.onSelect();
            }}
            className={clsx(
              "flex w-full items-center gap-2.5 rounded-lg px-2.5 py-1.5 text-left text-sm outline-none disabled:cursor-default disabled:opacity-40",
              item.dangerous
                ? "text-red-600 hover:bg-red-50 focus-visible:bg-red-50 dark:text-red-400 dark:hover:bg-red-950/50 dark:focus-visible:bg-red-950/50"
                : "text-neutral-700 hover:bg-neutral-100 focus-visible:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800 dark:focus-visible:bg-neutral-800",
            )}
          >
            <span className="flex w-4 shrink-0 justify-center">{item.icon}</span>
            {item.label}
          </button>
        ))}
      </div>
    </div>,
    document.body,
  );
}
