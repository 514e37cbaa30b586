const BUBBLE_WIDTHS = ["92%", "64%", "78%"];

/** What the note page shows while its note record loads. */
export function NotePageSkeleton() {
  return (
    <div data-testid="note-skeleton" aria-hidden className="flex h-full flex-col">
      <div className="flex h-14 shrink-0 items-center border-b border-neutral-200 px-4 dark:border-neutral-800">
        <div className="h-4 w-40 animate-pulse rounded bg-neutral-200 dark:bg-neutral-800" />
      </div>
      <div className="mx-auto flex w-full max-w-3xl flex-1 flex-col justify-end gap-4 px-5 py-6">
        {BUBBLE_WIDTHS.map((width, index) => (
          <div key={width} className={index % 2 === 0 ? "flex justify-end" : "flex justify-start"}>
            <div className="h-14 animate-pulse rounded-2xl bg-neutral-200/80 dark:bg-neutral-800/80" style={{ width }} />
          </div>
        ))}
      </div>
    </div>
  );
}
