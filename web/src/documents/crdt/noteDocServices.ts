import type * as Y from "yjs";

// The open documents reach two neighbours that build on them: the exchange
// with the sync server (push, pull, refresh, flush) and the projection into
// the block index. Both import the open documents themselves, so the
// start-up wiring (`appWiring.ts`) registers each here instead of the open
// documents importing them, which keeps the dependency one way. Until one is
// registered its step is skipped, exactly as when the page is signed out (the
// exchange) or has nothing to index (the projection).

export interface NoteDocServerExchange {
  /** Pushes the note's pending journal rows, then runs a full pull into `doc`. Rejects on failure. */
  syncOnOpen(chatId: string, doc: Y.Doc): Promise<void>;
  /** Pushes the note's pending journal rows; answers how many were acknowledged, 0 on failure. Never rejects. */
  pushQuietly(chatId: string): Promise<number>;
  /** Pulls the server's new updates into `doc`; answers how many were applied. A failure is logged and answers 0. */
  pullUpdates(chatId: string, doc: Y.Doc): Promise<number>;
}

/** Brings the note's block index in line with its document. Never rejects. */
export type NoteDocProjection = (chatId: string, doc: Y.Doc) => Promise<void>;

let exchange: NoteDocServerExchange | null = null;
let projection: NoteDocProjection | null = null;

/** Registers the server exchange (once per page; a later call replaces it, for tests). */
export function registerServerExchange(service: NoteDocServerExchange | null): void {
  exchange = service;
}

/** Registers the projection (once per page; a later call replaces it, for tests). */
export function registerProjection(service: NoteDocProjection | null): void {
  projection = service;
}

export function serverExchange(): NoteDocServerExchange | null {
  return exchange;
}

export function noteDocProjection(): NoteDocProjection | null {
  return projection;
}
