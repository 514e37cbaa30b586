// Entry of the note page benchmark's floor: ?note=<id>. Opens the store as
// the application's start does, then opens the note's document and derives
// its messages as the page does, drawing nothing. `window.__floor` answers
// {ms: the open and derivation alone, messages: how many}.
import { wireApp } from "../appWiring";
import { loadStartupData } from "../store/startupData";
import { readNoteMessages } from "../notePage/readNoteMessages";

async function openNoteAlone(chatId: string): Promise<{ ms: number; messages: number }> {
  wireApp();
  await loadStartupData();
  const started = performance.now();
  const messages = await readNoteMessages(chatId);
  return { ms: performance.now() - started, messages: messages.length };
}

Object.assign(window, { __floor: openNoteAlone(new URLSearchParams(location.search).get("note") ?? "") });
