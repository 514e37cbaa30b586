// Bars along the bottom of the window (the narrow tab bar, the composer, the
// audio player) publish their heights as `--bottom-chrome`, so toasts float
// above them instead of over what the user is typing or playing.

const heights = new Map<Element, number>();

function publish(): void {
  let total = 0;
  for (const height of heights.values()) total += height;
  document.documentElement.style.setProperty("--bottom-chrome", `${total}px`);
}

/** A ref callback: counts its element in `--bottom-chrome` while it is mounted. */
export function bottomChrome(element: HTMLElement | null): (() => void) | undefined {
  if (!element || typeof ResizeObserver === "undefined") return undefined;
  const observer = new ResizeObserver(() => {
    heights.set(element, element.offsetHeight);
    publish();
  });
  observer.observe(element);
  return () => {
    observer.disconnect();
    heights.delete(element);
    publish();
  };
}
