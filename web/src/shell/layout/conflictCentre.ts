// Lets code outside the layout open its conflict centre dialog.

let opener: (() => void) | null = null;

/** Opens the layout's conflict centre; does nothing while no layout is mounted. */
export function openConflictCentre(): void {
  opener?.();
}

/** Used by the layout: sets the opener and answers its withdrawal. */
export function registerConflictCentreOpener(open: () => void): () => void {
  opener = open;
  return () => {
    if (opener === open) opener = null;
  };
}
