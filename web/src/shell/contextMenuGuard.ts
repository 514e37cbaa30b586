// In a native window the web view's own context menu (reload, inspect, back)
// makes no sense outside text fields, where it offers copy and paste.

const TEXT_TARGETS = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest(TEXT_TARGETS)) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Cancels every context-menu request whose target is not a text field. */
export function installContextMenuGuard(): () => void {
  const handleContextMenu = (event: MouseEvent) => {
    if (!isTextTarget(event.target)) event.preventDefault();
  };
  window.addEventListener("contextmenu", handleContextMenu, true);
  return () => window.removeEventListener("contextmenu", handleContextMenu, true);
}
