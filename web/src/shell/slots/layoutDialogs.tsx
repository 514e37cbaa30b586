// Replaced when their areas land: stand-ins for the dialogs the layout owns
// (settings and the conflict centre). The layout keeps their open
// state; until then nothing is shown.

export type SettingsTab = "general" | "sync";

export interface LayoutDialogProps {
  open: boolean;
  onClose: () => void;
}

export interface SettingsDialogProps extends LayoutDialogProps {
  initialTab: SettingsTab;
  onOpenAuth: () => void;
  onOpenConflicts: () => void;
}

export function SettingsDialog(_props: SettingsDialogProps) {
  return null;
}

export function ConflictCenterDialog(_props: LayoutDialogProps) {
  return null;
}
