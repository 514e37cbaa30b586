import { describe, expect, it } from "vitest";
import type * as Y from "yjs";
import { docToMessages } from "../content/docToMessages";
import { insertMessageNode, removeMessageNode, replaceMessageContent } from "../editing/messageNodes";
import { PeerExchange, type ExchangeFaults } from "./peerExchange";

const CHAT = "c1";

// One peer's edit, chosen with the exchange's seeded numbers.
function edit(exchange: PeerExchange, peer: number, step: number): void {
  const doc = exchange.peers[peer];
  const messages = docToMessages(doc, CHAT);
  const roll = exchange.random();
  if (messages.length === 0 || roll < 0.5) {
    insertMessageNode(doc, { id: `m${peer}-${step}`, chatId: CHAT, role: "user", text: `peer ${peer} step ${step}`, timestamp: step });
    return;
  }
  const target = messages[Math.floor(exchange.random() * messages.length)];
  if (roll < 0.75) replaceMessageContent(doc, { ...target, text: `${target.text} +${peer}`, timestamp: target.createdAt, updatedAt: step });
  else removeMessageNode(doc, target.id);
}

// Edits on random peers, with deliveries in between.
function run(exchange: PeerExchange, steps: number): void {
  for (let step = 0; step < steps; step++) {
    edit(exchange, Math.floor(exchange.random() * exchange.peers.length), step);
    if (exchange.random() < 0.4) exchange.deliver(1 + Math.floor(exchange.random() * 4));
  }
}

const texts = (doc: Y.Doc) => docToMessages(doc, CHAT).map(({ id, text }) => `${id}: ${text}`);

describe("the peer exchange", () => {
  const faults: [string, ExchangeFaults][] = [
    ["a perfect network", {}],
    ["dropped messages", { drop: 0.3 }],
    ["reordered messages", { reorder: 0.6 }],
    ["duplicated messages", { duplicate: 0.3 }],
    ["every fault at once", { drop: 0.2, reorder: 0.5, duplicate: 0.2 }],
  ];
  const cases = faults.flatMap(([name, fault]) => [2, 3, 5].map((seed) => ({ name, fault, seed, peers: seed })));

  it.each(cases)("brings $peers peers to one state after $name (seed $seed)", ({ fault, seed, peers }) => {
    const exchange = new PeerExchange({ seed, peers, faults: fault });
    run(exchange, 60);
    exchange.settle();
    expect(exchange.isConverged()).toBe(true);
    const expected = texts(exchange.peers[0]);
    expect(expected.length).toBeGreaterThan(0);
    for (const doc of exchange.peers) expect(texts(doc)).toEqual(expected);
    exchange.close();
  });

  it("converges from deliveries alone when messages are only reordered or duplicated", () => {
    const exchange = new PeerExchange({ seed: 9, peers: 3, faults: { reorder: 0.7, duplicate: 0.3 } });
    run(exchange, 40);
    exchange.deliver();
    expect(exchange.pending).toBe(0);
    expect(exchange.isConverged()).toBe(true);
  });

  it("leaves peers apart while messages are lost, until they settle", () => {
    const exchange = new PeerExchange({ seed: 4, peers: 2, faults: { drop: 1 } });
    run(exchange, 10);
    exchange.deliver();
    expect(exchange.isConverged()).toBe(false);
    exchange.settle();
    expect(exchange.isConverged()).toBe(true);
  });

  it("replays one seed exactly", () => {
    const outcome = () => {
      const exchange = new PeerExchange({ seed: 77, peers: 3, faults: { drop: 0.2, reorder: 0.5, duplicate: 0.2 } });
      run(exchange, 30);
      return exchange.peers.map(texts);
    };
    expect(outcome()).toEqual(outcome());
  });
});
