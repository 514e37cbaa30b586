// Stands in for the media area's image view until the media store comes:
// every image shows the chip of an image this device cannot load.
import type { ImageSegment } from "../documents/content/messageRecord";

export interface ImageSegmentViewProps {
  segment: ImageSegment;
}

export function ImageSegmentView({ segment }: ImageSegmentViewProps) {
  return (
    <span
      data-image-sha256={segment.sha256 ?? ""}
      title="图片只在插入它的设备上，且尚未上传到服务器"
      className="inline-flex items-center gap-1.5 rounded-lg border border-dashed border-neutral-300 px-3 py-1.5 text-sm text-neutral-500 dark:border-neutral-600 dark:text-neutral-400"
    >
      <span aria-hidden>🖼</span>
      图片未同步
    </span>
  );
}
