// The place of the note's information panel, filled at start-up by the area
// that builds it; until then the information button opens nothing.

import { createElement, type ComponentType } from "react";
import type { ChatRecord } from "../store/records";

export interface NoteInfoPanelProps {
  chat: ChatRecord;
  open: boolean;
  onClose: () => void;
  onChanged: () => void;
  onDelete: () => void;
}

let panel: ComponentType<NoteInfoPanelProps> | null = null;

export function registerNoteInfoPanel(next: ComponentType<NoteInfoPanelProps> | null): void {
  panel = next;
}

/** The information panel in its place; nothing while the place is empty. */
export function NoteInfoPanel(props: NoteInfoPanelProps) {
  return panel ? createElement(panel, props) : null;
}
