// Replaced when their areas land: stand-ins for the dialogs the layout owns
// (settings and the conflict centre). The layout keeps their open
// state. Until the settings dialog lands, opening it on the sync tab shows
// the collaboration section alone, so the sidebar's entry reaches it.

import { Users } from "lucide-react";
import { CollaborationPanel } from "../../navigation/workspaces/CollaborationPanel";
import { DialogFrame } from "../dialog/DialogFrame";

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

export function SettingsDialog({ open, initialTab, onClose, onOpenAuth }: SettingsDialogProps) {
  if (initialTab !== "sync") return null;
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      width="max-w-lg"
      title={
        <span className="flex items-center gap-2">
          <Users className="size-4" /> 空间协作
        </span>
      }
    >
      <CollaborationPanel open={open} onOpenAuth={onOpenAuth} />
    </DialogFrame>
  );
}

export function ConflictCenterDialog(_props: LayoutDialogProps) {
  return null;
}
