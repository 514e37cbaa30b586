// What an Enter in the composer does: send, or leave it to the text area.

import type { SendMode } from "../shell/preferences/sendMode";

export interface EnterKey {
  key: string;
  keyCode: number;
  isComposing: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  sendMode: SendMode;
  isFinePointer: boolean;
  /** An input method just ended its composition with this very key. */
  isCompositionEnding: boolean;
}

/** Whether the key sends the message. An input method's Enter never does. */
export function isSendKey(event: EnterKey, context: KeyContext): boolean {
  if (event.key !== "Enter") return false;
  if (event.isComposing || event.keyCode === 229 || context.isCompositionEnding) return false;
  if (event.ctrlKey || event.metaKey) return true;
  return context.isFinePointer && context.sendMode === "enter" && !event.shiftKey && !event.altKey;
}

export function composerPlaceholder(sendMode: SendMode, isFinePointer: boolean): string {
  if (!isFinePointer) return "记录点什么…";
  return sendMode === "enter" ? "记录点什么…（Enter 发送，Shift + Enter 换行）" : "记录点什么…（Ctrl/⌘ + Enter 发送）";
}
