// A message's blocks, drawn read-only inside its bubble. Every block kind
// and mark of the note document has a drawing; attributes that are missing
// or malformed take their fall-backs, so a damaged document still shows.
import clsx from "clsx";
import type { ReactNode } from "react";
import type { ImageSegment } from "../documents/content/messageRecord";
import { attrNumber, attrText, type BlockJson } from "../documents/schema/blockJson";
import { ImageSegmentView } from "../media/ImageSegmentView";
import { VoiceChip } from "../media/VoiceChip";

export interface MessageBlocksProps {
  /** Block nodes as stored in the note document. */
  blocks: BlockJson[];
  onTranscribe?: (audioId: string) => void;
  onToggleTranscript?: (audioId: string) => void;
  /** Called with an unknown block's `unknownId`; without it, unknown blocks show the upgrade hint. */
  onDeleteUnknown?: (unknownId: string) => void;
}

type Callbacks = Omit<MessageBlocksProps, "blocks">;

const CALLOUT_TONES: Readonly<Record<string, { emoji: string; className: string }>> = {
  info: { emoji: "💡", className: "bg-sky-50 text-sky-950 ring-sky-200 dark:bg-sky-950/40 dark:text-sky-100 dark:ring-sky-800" },
  warn: { emoji: "⚠️", className: "bg-amber-50 text-amber-950 ring-amber-200 dark:bg-amber-950/40 dark:text-amber-100 dark:ring-amber-800" },
  success: {
    emoji: "✅",
    className: "bg-emerald-50 text-emerald-950 ring-emerald-200 dark:bg-emerald-950/40 dark:text-emerald-100 dark:ring-emerald-800",
  },
  danger: { emoji: "⛔", className: "bg-rose-50 text-rose-950 ring-rose-200 dark:bg-rose-950/40 dark:text-rose-100 dark:ring-rose-800" },
};

const HEADING_SIZES = ["text-[1.3em]", "text-[1.15em]", "text-[1.05em]"];

const SAFE_LINK = /^(?:https?|mailto):/i;

/** A numeric attribute, or `fallback` when it is not a finite number. */
function attrNumberOr(block: BlockJson, name: string, fallback: number): number {
  const value = block.attrs?.[name];
  const number = typeof value === "number" || (typeof value === "string" && value.trim() !== "") ? Number(value) : NaN;
  return Number.isFinite(number) ? number : fallback;
}

const isTrueText = (block: BlockJson, name: string) => attrText(block, name) === "true";

function imageSegmentOf(block: BlockJson): ImageSegment {
  const segment: ImageSegment = { type: "image", sha256: attrText(block, "sha256") };
  for (const key of ["localUri", "contentType"] as const) {
    const value = attrText(block, key);
    if (value) segment[key] = value;
  }
  for (const key of ["width", "height"] as const) {
    const value = attrNumber(block, key);
    if (value) segment[key] = value;
  }
  return segment;
}

function Dim({ children }: { children: ReactNode }) {
  return <span className="text-xs text-neutral-400 dark:text-neutral-500">{children}</span>;
}

function markedText(node: BlockJson, key: number): ReactNode {
  let content: ReactNode = node.text ?? "";
  for (const mark of node.marks ?? []) {
    if (mark.type === "strong") content = <strong className="font-semibold">{content}</strong>;
    else if (mark.type === "em") content = <em>{content}</em>;
    else if (mark.type === "code")
      content = (
        <code className="rounded bg-black/[0.06] px-1 py-px font-mono text-[0.88em] dark:bg-white/10">{content}</code>
      );
    else if (mark.type === "link") {
      // Marks bypass the HTML cleaner: only web and mail addresses link.
      const href = typeof mark.attrs?.href === "string" ? mark.attrs.href : "";
      if (href !== "" && SAFE_LINK.test(href.trim()))
        content = (
          <a
            href={href.trim()}
            target="_blank"
            rel="noreferrer"
            className="text-sky-700 underline underline-offset-2 dark:text-sky-400"
          >
            {content}
          </a>
        );
    }
  }
  return <span key={key}>{content}</span>;
}

function Inline({ block }: { block: BlockJson }) {
  return <>{(block.content ?? []).map((node, index) => (node.type === "text" ? markedText(node, index) : null))}</>;
}

function Children({ block, callbacks, className }: { block: BlockJson; callbacks: Callbacks; className?: string }) {
  return (
    <div className={clsx("flex min-w-0 flex-col gap-1.5", className)}>
      {(block.content ?? []).map((child, index) => (
        <Block key={index} block={child} callbacks={callbacks} />
      ))}
    </div>
  );
}

function Table({ block, callbacks }: { block: BlockJson; callbacks: Callbacks }) {
  const rows = block.content ?? [];
  const widest = Math.min(4, Math.max(1, ...rows.map((row) => row.content?.length ?? 0)));
  return (
    <div className="scroll-thin max-w-full overflow-x-auto">
      <table className="border-collapse text-[13px]" style={{ minWidth: `${widest * 5.5}rem` }}>
        <tbody>
          {rows.map((row, rowIndex) => (
            <tr key={rowIndex}>
              {(row.content ?? []).map((cell, cellIndex) => {
                const Cell = isTrueText(cell, "header") ? "th" : "td";
                return (
                  <Cell
                    key={cellIndex}
                    className={clsx(
                      "border border-neutral-200 px-2 py-1 text-left align-top dark:border-neutral-700",
                      Cell === "th" && "bg-neutral-50 font-semibold dark:bg-neutral-800",
                    )}
                  >
                    <Children block={cell} callbacks={callbacks} />
                  </Cell>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function UnknownBlock({ block, onDeleteUnknown }: { block: BlockJson; onDeleteUnknown?: (unknownId: string) => void }) {
  const unknownId = attrText(block, "unknownId");
  const preview = attrText(block, "preview");
  return (
    <div className="rounded-lg bg-amber-50 px-3 py-2 text-sm text-amber-900 ring-1 ring-amber-200 dark:bg-amber-950/40 dark:text-amber-100 dark:ring-amber-800">
      <p>当前版本不认识的块：{attrText(block, "name") || "未知块"}</p>
      {preview && <p className="mt-1 text-xs opacity-80">{preview}</p>}
      {onDeleteUnknown && unknownId ? (
        <button
          type="button"
          onClick={() => onDeleteUnknown(unknownId)}
          className="tk-press mt-2 rounded-md bg-amber-600 px-2.5 py-1 text-xs text-white hover:bg-amber-700"
        >
          删除这个块
        </button>
      ) : (
        <p className="mt-1 text-xs opacity-80">升级客户端后可正常查看和编辑。</p>
      )}
    </div>
  );
}

function Block({ block, callbacks }: { block: BlockJson; callbacks: Callbacks }): ReactNode {
  switch (block.type) {
    case "paragraph":
      return (
        <p className="min-h-[1lh] whitespace-pre-wrap">
          <Inline block={block} />
        </p>
      );
    case "heading": {
      const level = Math.min(3, Math.max(1, Math.floor(attrNumberOr(block, "level", 1))));
      const Tag = `h${level}` as "h1" | "h2" | "h3";
      return (
        <Tag className={clsx("font-semibold leading-snug whitespace-pre-wrap", HEADING_SIZES[level - 1])}>
          <Inline block={block} />
        </Tag>
      );
    }
    case "bullet_list":
      return (
        <ul className="list-disc space-y-0.5 pl-5">
          {(block.content ?? []).map((child, index) => (
            <Block key={index} block={child} callbacks={callbacks} />
          ))}
        </ul>
      );
    case "ordered_list":
      return (
        <ol className="list-decimal space-y-0.5 pl-5" start={Math.floor(attrNumberOr(block, "order", 1))}>
          {(block.content ?? []).map((child, index) => (
            <Block key={index} block={child} callbacks={callbacks} />
          ))}
        </ol>
      );
    case "list_item":
      return (
        <li>
          <Children block={block} callbacks={callbacks} className="gap-0.5" />
        </li>
      );
    case "blockquote":
      return (
        <Children
          block={block}
          callbacks={callbacks}
          className="border-l-[3px] border-neutral-300 pl-3 text-neutral-500 dark:border-neutral-600 dark:text-neutral-400"
        />
      );
    case "code_block": {
      const code = (block.content ?? []).map((node) => node.text ?? "").join("");
      return (
        <pre className="scroll-thin max-h-[min(70vh,32rem)] overflow-auto rounded-lg bg-neutral-100 px-3 py-2 font-mono text-[13px] leading-normal dark:bg-neutral-950/60">
          <code>{code || " "}</code>
        </pre>
      );
    }
    case "divider":
      // A bubble is as wide as its content: the rule brings a width of its own.
      return <hr className="my-1.5 w-40 max-w-full border-neutral-300 dark:border-neutral-600" />;
    case "todo_item": {
      const checked = isTrueText(block, "checked");
      return (
        <div className="flex items-start gap-2" data-checked={checked}>
          <span
            aria-hidden
            className={clsx(
              "mt-[0.3em] flex size-4 shrink-0 items-center justify-center rounded border text-[11px] leading-none",
              checked ? "border-sky-500 bg-sky-500 text-white" : "border-neutral-400 dark:border-neutral-500",
            )}
          >
            {checked ? "✓" : ""}
          </span>
          <span className={clsx("min-w-0 whitespace-pre-wrap", checked && "text-neutral-400 line-through dark:text-neutral-500")}>
            <Inline block={block} />
          </span>
        </div>
      );
    }
    case "todo_list":
    case "section":
      return <Children block={block} callbacks={callbacks} />;
    case "callout": {
      const stored = attrText(block, "tone");
      const toneName = Object.prototype.hasOwnProperty.call(CALLOUT_TONES, stored) ? stored : "info";
      const tone = CALLOUT_TONES[toneName];
      return (
        <div className={clsx("flex gap-2 rounded-lg px-3 py-2 ring-1", tone.className)} data-tone={toneName}>
          <span aria-hidden>{tone.emoji}</span>
          <Children block={block} callbacks={callbacks} className="flex-1" />
        </div>
      );
    }
    case "toggle":
      return (
        <Children block={block} callbacks={callbacks} className="border-l-2 border-neutral-300 pl-3 dark:border-neutral-600" />
      );
    case "table":
      return <Table block={block} callbacks={callbacks} />;
    case "columns":
      return (
        <div className="grid auto-cols-fr grid-flow-col gap-3" data-columns>
          {(block.content ?? []).map((child, index) => (
            <div key={index} className="min-w-0">
              <Block block={child} callbacks={callbacks} />
            </div>
          ))}
        </div>
      );
    case "column":
      return <Children block={block} callbacks={callbacks} />;
    case "image":
      return <ImageSegmentView segment={imageSegmentOf(block)} />;
    case "audio":
      return (
        <VoiceChip
          audioId={attrText(block, "audioId")}
          duration={attrNumber(block, "duration")}
          onTranscribe={callbacks.onTranscribe}
          onToggleTranscript={callbacks.onToggleTranscript}
        />
      );
    case "card":
      return <Dim>[卡片]</Dim>;
    case "sync_block":
      return <Dim>[同步块]</Dim>;
    case "unknown_block":
      return <UnknownBlock block={block} onDeleteUnknown={callbacks.onDeleteUnknown} />;
    default:
      return <Dim>[{block.type}]</Dim>;
  }
}

/** Draws `blocks` in order. */
export function MessageBlocks({ blocks, ...callbacks }: MessageBlocksProps) {
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      {blocks.map((block, index) => (
        <Block key={index} block={block} callbacks={callbacks} />
      ))}
    </div>
  );
}
