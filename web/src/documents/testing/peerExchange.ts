// A seeded network of note documents (peers) for sync tests that must hold
// on a poor connection. Every update a peer makes travels to each other peer
// as a message; delivery drops, reorders and duplicates messages as the seed
// decides, so a failing seed replays exactly. `settle` then ends the disorder
// as a reconnecting device does (each peer pulls what it lacks from each
// other), after which `isConverged` tells whether all hold one state.
//
// Updates arrive with the remote origin, as the server's do, and a peer does
// not pass on what it received: only its own changes become messages. Node
// and browser alike; no store needed.

import * as prng from "lib0/prng";
import * as Y from "yjs";
import { ORIGIN_REMOTE } from "../schema/transactionOrigins";

/** Gives `to` what `from` holds and `to` lacks, as one pull from a peer. */
export function sendMissingUpdates(from: Y.Doc, to: Y.Doc): void {
  Y.applyUpdate(to, Y.encodeStateAsUpdate(from, Y.encodeStateVector(to)), ORIGIN_REMOTE);
}

/** Numbers in [0, 1) from `seed`, the same sequence for the same seed. */
export function seededRandom(seed: number): () => number {
  const generator = prng.create(seed);
  return () => prng.real53(generator);
}

/** Chances, each from 0 to 1, that one delivery goes wrong in that way. */
export interface ExchangeFaults {
  /** The message is lost. */
  drop?: number;
  /** The message arrives and stays waiting, to arrive again later. */
  duplicate?: number;
  /** A later message is delivered first. */
  reorder?: number;
}

export interface PeerMessage {
  from: number;
  to: number;
  update: Uint8Array;
}

export interface PeerExchangeOptions {
  seed: number;
  /** How many new documents to start with, or the documents themselves. */
  peers?: number | Y.Doc[];
  faults?: ExchangeFaults;
}

export class PeerExchange {
  readonly peers: Y.Doc[] = [];
  /** The exchange's own seeded numbers, for tests that choose their edits with them. */
  readonly random: () => number;
  private readonly faults: Required<ExchangeFaults>;
  private readonly waiting: PeerMessage[] = [];
  private readonly stops: (() => void)[] = [];
  private createdDocs = 0;

  constructor(options: PeerExchangeOptions) {
    this.random = seededRandom(options.seed);
    this.faults = { drop: 0, duplicate: 0, reorder: 0, ...options.faults };
    const peers = options.peers ?? 2;
    for (const doc of typeof peers === "number" ? Array.from({ length: peers }, () => this.newPeerDoc()) : peers) this.add(doc);
  }

  /** Joins `doc` (by default a new one) to the exchange; what it held before is sent only by `settle`. */
  add(doc: Y.Doc = this.newPeerDoc()): Y.Doc {
    const index = this.peers.length;
    this.peers.push(doc);
    const send = (update: Uint8Array, origin: unknown) => {
      if (origin === ORIGIN_REMOTE) return;
      for (let to = 0; to < this.peers.length; to++) {
        if (to !== index) this.waiting.push({ from: index, to, update });
      }
    };
    doc.on("update", send);
    this.stops.push(() => doc.off("update", send));
    return doc;
  }

  /** How many messages wait for delivery. */
  get pending(): number {
    return this.waiting.length;
  }

  /**
   * Delivers up to `count` waiting messages (all of them by default, also
   * those a duplicate puts back), each going wrong as the faults and the seed
   * decide.
   */
  deliver(count = Number.POSITIVE_INFINITY): void {
    for (let delivered = 0; delivered < count && this.waiting.length > 0; delivered++) {
      const index = this.random() < this.faults.reorder ? Math.floor(this.random() * this.waiting.length) : 0;
      const [message] = this.waiting.splice(index, 1);
      if (this.random() < this.faults.drop) continue;
      if (this.random() < this.faults.duplicate) this.waiting.push(message);
      Y.applyUpdate(this.peers[message.to], message.update, ORIGIN_REMOTE);
    }
  }

  /** Drops what still waits and lets every peer pull what it lacks from every other. */
  settle(): void {
    this.waiting.length = 0;
    for (const from of this.peers) {
      for (const to of this.peers) if (from !== to) sendMissingUpdates(from, to);
    }
  }

  /** Whether every peer holds the same insertions and deletions. */
  isConverged(): boolean {
    const [first, ...others] = this.peers.map((doc) => Y.snapshot(doc));
    return others.every((snapshot) => Y.equalSnapshots(first, snapshot));
  }

  // Client ids counted rather than random, so one seed replays the same
  // document states.
  private newPeerDoc(): Y.Doc {
    const doc = new Y.Doc();
    doc.clientID = ++this.createdDocs;
    return doc;
  }

  /** Stops listening to the peers' updates. */
  close(): void {
    for (const stop of this.stops.splice(0)) stop();
  }
}
