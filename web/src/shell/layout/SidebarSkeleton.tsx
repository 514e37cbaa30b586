import { PRODUCT_NAME, ProductMark } from "../ProductMark";

const BAR_WIDTHS = [88, 81, 74, 67, 60, 53];

/** Stands where the sidebar will be while the start-up load runs. */
export function SidebarSkeleton() {
  return (
    <aside aria-hidden="true" className="flex w-72 shrink-0 flex-col border-r border-neutral-200 bg-neutral-50 p-3 dark:border-neutral-800 dark:bg-neutral-900">
      <div className="mb-5 flex items-center gap-2.5 px-1 py-1.5">
        <ProductMark size={30} />
        <span className="text-sm font-semibold text-neutral-800 dark:text-neutral-100">{PRODUCT_NAME}</span>
      </div>
      <div className="space-y-3 px-1">
        {BAR_WIDTHS.map((width) => (
          <div key={width} className="h-3.5 animate-pulse rounded bg-neutral-200 dark:bg-neutral-800" style={{ width: `${width}%` }} />
        ))}
      </div>
      <div className="mt-auto h-8 animate-pulse rounded-lg bg-neutral-200 dark:bg-neutral-800" />
    </aside>
  );
}
