// An image inside a message. A local file shows at once; an image known only
// by its hash is downloaded once it comes near the visible area, so a long
// note does not fetch every image on opening. The object URL it shows is
// revoked when the view goes or the image changes.

import { useEffect, useRef, useState } from "react";
import type { ImageSegment } from "../documents/content/messageRecord";
import { isBlobHash } from "./blobs";
import { imageSrcOf } from "./images";

export interface ImageSegmentViewProps {
  segment: ImageSegment;
}

const MAX_WIDTH = 280;
const VISIBILITY_MARGIN = "200px";
const MIN_PLACEHOLDER_HEIGHT = 120;

// The outcome of loading one source; a view whose source changed since shows
// as loading until the new one answers.
interface Loaded {
  key: string;
  src: string | null;
}

// The nearest ancestor that scrolls, or null for the viewport. The margin
// of an observer widens only its root: against the viewport, an element
// below the edge of a scrolling list stays clipped by the list.
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(parent).overflowY)) return parent;
  }
  return null;
}

// Whether the element is near the visible area: at once where visibility
// cannot be observed, or when there is no need to wait for it.
function useNearView(element: React.RefObject<HTMLElement | null>, isWaiting: boolean): boolean {
  const [isNear, setNear] = useState(!isWaiting || typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (isNear || !element.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setNear(true);
      },
      { root: scrollingAncestor(element.current), rootMargin: VISIBILITY_MARGIN },
    );
    observer.observe(element.current);
    return () => observer.disconnect();
  }, [element, isNear]);
  return isNear;
}

function placeholderStyle(segment: ImageSegment): React.CSSProperties {
  const { width, height } = segment;
  if (width && height) return { width: Math.min(MAX_WIDTH, width), aspectRatio: `${width} / ${height}` };
  return { width: MAX_WIDTH, minHeight: MIN_PLACEHOLDER_HEIGHT };
}

export function ImageSegmentView({ segment }: ImageSegmentViewProps) {
  const { localUri, sha256 } = segment;
  const frame = useRef<HTMLSpanElement>(null);
  // Nothing to load from: the chip shows at once, with no loading flash.
  const hasSource = Boolean(localUri) || isBlobHash(sha256);
  const isNear = useNearView(frame, hasSource && !localUri);
  const key = `${localUri ?? ""}|${sha256 ?? ""}`;
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    if (!isNear || !hasSource) return;
    let isCurrent = true;
    let shown: string | null = null;
    void imageSrcOf({ localUri, sha256 }).then((source) => {
      if (!isCurrent) {
        if (source) URL.revokeObjectURL(source.src);
        return;
      }
      shown = source?.src ?? null;
      setLoaded({ key, src: shown });
    });
    return () => {
      isCurrent = false;
      if (shown) URL.revokeObjectURL(shown);
    };
  }, [hasSource, isNear, key, localUri, sha256]);

  const state = !hasSource ? "missing" : loaded?.key !== key ? "loading" : loaded.src === null ? "missing" : "shown";

  if (state === "missing") {
    return (
      <span
        data-image-sha256={sha256 ?? ""}
        title="图片只在插入它的设备上，且尚未上传到服务器"
        className="inline-flex items-center gap-1.5 rounded-lg border border-dashed border-neutral-300 px-3 py-1.5 text-sm text-neutral-500 dark:border-neutral-600 dark:text-neutral-400"
      >
        <span aria-hidden>🖼</span>
        图片未同步
      </span>
    );
  }

  return (
    <span ref={frame} data-image-sha256={sha256 ?? ""} className="block max-w-full" style={{ maxWidth: MAX_WIDTH }}>
      {state === "loading" || !loaded?.src ? (
        <span
          role="img"
          aria-label="图片加载中"
          aria-busy="true"
          className="block max-w-full animate-pulse rounded-lg bg-neutral-200 dark:bg-neutral-700"
          style={placeholderStyle(segment)}
        />
      ) : (
        <img
          src={loaded.src}
          alt="图片"
          loading="lazy"
          crossOrigin="anonymous"
          draggable={false}
          width={segment.width || undefined}
          height={segment.height || undefined}
          className="block h-auto max-w-full rounded-lg"
          style={{ maxWidth: MAX_WIDTH }}
        />
      )}
    </span>
  );
}
