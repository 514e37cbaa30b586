import clsx from "clsx";

export const PRODUCT_NAME = "Tarnwick";

/** The product's mark: its first letter in the brand-blue rounded square. */
export function ProductMark({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <span
      aria-hidden="true"
      className={clsx(
        "inline-flex shrink-0 select-none items-center justify-center bg-sky-600 font-semibold text-white",
        className,
      )}
      style={{ width: size, height: size, borderRadius: size * 0.28, fontSize: size * 0.5 }}
    >
      {PRODUCT_NAME[0]}
    </span>
  );
}
