import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { randomUuid } from "../../lib/randomUuid";
import { docToMessages } from "../content/docToMessages";
import { insertMessageNode, removeMessageNode, replaceMessageContent } from "../editing/messageNodes";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";
import { seededRandom, sendMissingUpdates } from "../testing/peerExchange";
import { shareTestStore } from "../testing/shareTestStore";
import { saveLiveDocSnapshot } from "./noteDocTables";
import { closeNoteDoc, journalSettled, openNoteDoc } from "./openNoteDocs";

function randomEdit(doc: Y.Doc, chatId: string, random: () => number, name: string, step: number): void {
  const messages = docToMessages(doc, chatId);
  const pick = () => messages[Math.floor(random() * messages.length)];
  const roll = random();
  if (messages.length === 0 || roll < 0.4) {
    insertMessageNode(doc, { id: `${name}-${step}`, chatId, role: random() < 0.5 ? "user" : "assistant", text: `${name} says ${step}`, timestamp: Math.floor(random() * 1000) });
  } else if (roll < 0.6) {
    const target = pick();
    replaceMessageContent(doc, { ...target, text: `${target.text} / ${name} edit ${step}\n- item`, timestamp: target.createdAt, updatedAt: 5000 + step });
  } else if (roll < 0.7) {
    removeMessageNode(doc, pick().id);
  } else {
    // Typing inside a message, as the editor would.
    const element = doc.getXmlFragment(CONTENT_FRAGMENT).get(Math.floor(random() * messages.length)) as Y.XmlElement;
    const text = element.toArray().find((child): child is Y.XmlElement => child instanceof Y.XmlElement)?.get(0);
    if (text instanceof Y.XmlText) doc.transact(() => text.insert(Math.floor(random() * (text.length + 1)), `<${name}${step}>`), { editor: name });
  }
}

shareTestStore(["block_index", "crdt_docs", "crdt_updates"]);

describe("concurrent edits of one note on two devices", () => {
  it.each([1, 2, 3, 42, 2024])("converge and survive a reload (seed %i)", async (seed) => {
    const random = seededRandom(seed);
    const chatId = randomUuid();
    const here = await openNoteDoc(chatId);
    const there = new Y.Doc();

    for (let step = 0; step < 120; step += 1) {
      randomEdit(random() < 0.5 ? here : there, chatId, random, random() < 0.5 ? "a" : "b", step);
      const roll = random();
      if (roll < 0.15) sendMissingUpdates(here, there);
      else if (roll < 0.3) {
        // A pull: the other device's updates arrive, and the snapshot is saved.
        sendMissingUpdates(there, here);
        await saveLiveDocSnapshot(chatId, here);
      }
    }
    sendMissingUpdates(there, here);
    await saveLiveDocSnapshot(chatId, here);
    sendMissingUpdates(here, there);

    const expected = docToMessages(there, chatId).map(({ id, text, role }) => ({ id, text, role }));
    expect(docToMessages(here, chatId).map(({ id, text, role }) => ({ id, text, role }))).toEqual(expected);
    expect(Y.encodeStateVector(here)).toEqual(Y.encodeStateVector(there));

    await journalSettled(chatId);
    await closeNoteDoc(chatId);
    const reloaded = await openNoteDoc(chatId);
    expect(docToMessages(reloaded, chatId).map(({ id, text, role }) => ({ id, text, role }))).toEqual(expected);
    await closeNoteDoc(chatId);
  });
});
