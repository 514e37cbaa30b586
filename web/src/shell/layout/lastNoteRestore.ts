// Reopening the last opened note once per page, when the home page is shown
// first and safe mode is off.

export interface NoteSummary {
  id: string;
  workspaceId: string;
}

export interface LastNoteRestoreInput {
  isSafeMode: boolean;
  pathname: string;
  currentWorkspaceId: string | null;
  readLastChat(): string | null;
  readNote(id: string): Promise<NoteSummary | null>;
  readMessages: ((id: string) => Promise<unknown[]>) | null;
}

export interface LastNoteTarget {
  path: string;
  state?: { chat: NoteSummary; messages: unknown[] };
}

/**
 * Where to go instead of the home page, or null to stay. A note that is gone
 * or belongs to another workspace keeps the home page; a failing read too.
 */
export async function findLastNoteTarget(input: LastNoteRestoreInput): Promise<LastNoteTarget | null> {
  if (input.isSafeMode || input.pathname !== "/") return null;
  const id = input.readLastChat();
  if (!id) return null;
  try {
    const [chat, messages] = await Promise.all([
      input.readNote(id),
      input.readMessages ? input.readMessages(id) : Promise.resolve(null),
    ]);
    if (!chat || chat.workspaceId !== input.currentWorkspaceId) return null;
    const path = `/chat/${encodeURIComponent(id)}`;
    return Array.isArray(messages) ? { path, state: { chat, messages } } : { path };
  } catch {
    return null;
  }
}
