import * as Y from "yjs";
import { CONTENT_FRAGMENT } from "../schema/noteDocLayout";

// An index of a document's top-level elements: their ids and order keys in
// plain arrays. Reading them from the Yjs elements costs a pass over every
// message, which a large note cannot afford for each message written. The
// index follows the document: any change of the top-level list or of a
// top-level id or key that the message writes below did not make themselves
// marks it stale, and the next use reads it afresh.

const WATCHED = ["blockId", "messageId", "orderKey"];

const text = (element: Y.XmlElement, name: string): string => {
  const value = element.getAttribute(name) as unknown;
  return value === undefined || value === null ? "" : String(value);
};

class TopLevelIndex {
  private elements: Array<Y.XmlElement | null> = [];
  private keys: string[] = [];
  private ids: string[] = [];
  /** The first element known by each id. */
  private byId = new Map<string, Y.XmlElement | null>();
  /** Every key is set and none is smaller than the one before. */
  private sorted = true;
  private stale = true;
  private writing = false;
  private ownWrite: Y.Transaction | null = null;

  constructor(private readonly fragment: Y.XmlFragment) {
    fragment.observeDeep((events, transaction) => {
      // The first transaction seen while writing is the write itself; any
      // that observers start after it are someone else's.
      if (this.writing && (this.ownWrite === null || this.ownWrite === transaction)) {
        this.ownWrite = transaction;
        return;
      }
      for (const event of events) {
        const target = event.target;
        if (target === fragment) this.stale = true;
        else if (target.parent === fragment && event instanceof Y.YXmlEvent) {
          for (const key of event.attributesChanged) if (WATCHED.includes(key)) this.stale = true;
        }
      }
    });
  }

  private fresh(): this {
    if (!this.stale) return this;
    this.elements = [];
    this.keys = [];
    this.ids = [];
    this.byId = new Map();
    this.sorted = true;
    for (const child of this.fragment.toArray()) {
      const element = child instanceof Y.XmlElement ? child : null;
      const key = element ? text(element, "orderKey") : "";
      const id = element ? text(element, "blockId") || text(element, "messageId") : "";
      if (key === "" || (this.keys.length > 0 && key < this.keys[this.keys.length - 1])) this.sorted = false;
      this.elements.push(element);
      this.keys.push(key);
      this.ids.push(id);
      if (id && !this.byId.has(id)) this.byId.set(id, element);
    }
    this.stale = false;
    return this;
  }

  /** Index of the first top-level element known by `id`, or -1. */
  find(id: string): number {
    if (!id) return -1;
    const element = this.fresh().byId.get(id);
    return element === undefined ? -1 : this.elements.indexOf(element);
  }

  element(index: number): Y.XmlElement | null {
    return this.fresh().elements[index] ?? null;
  }

  /** Index of the first element whose order key is set and greater than `key`; the end when none. */
  positionAfter(key: string): number {
    const keys = this.fresh().keys;
    if (this.sorted) {
      // Sorted keys: the same answer by halving.
      let low = 0;
      let high = keys.length;
      while (low < high) {
        const middle = (low + high) >>> 1;
        if (keys[middle] > key) high = middle;
        else low = middle + 1;
      }
      return low;
    }
    const index = keys.findIndex((candidate) => candidate !== "" && candidate > key);
    return index < 0 ? keys.length : index;
  }

  /** Runs `write`, which inserts `element` (whose id is not yet present) at `index`, and keeps the index in step. */
  inserted(index: number, element: Y.XmlElement, id: string, key: string, write: () => void): void {
    this.during(write);
    if (this.stale) return;
    if (key === "" || (index > 0 && this.keys[index - 1] > key) || (index < this.keys.length && this.keys[index] < key)) this.sorted = false;
    this.elements.splice(index, 0, element);
    this.keys.splice(index, 0, key);
    this.ids.splice(index, 0, id);
    if (id) this.byId.set(id, element);
  }

  /** Runs `write`, which removes the element at `index`, and keeps the index in step. */
  removed(index: number, write: () => void): void {
    const element = this.elements[index];
    const id = this.ids[index];
    this.during(write);
    if (this.stale) return;
    this.elements.splice(index, 1);
    this.keys.splice(index, 1);
    this.ids.splice(index, 1);
    if (id && this.byId.get(id) === element) {
      // A later element may share the id; it answers to it now.
      const next = this.ids.indexOf(id);
      if (next < 0) this.byId.delete(id);
      else this.byId.set(id, this.elements[next]);
    }
  }

  private during(write: () => void): void {
    const wasStale = this.stale;
    this.writing = true;
    try {
      write();
    } finally {
      this.writing = false;
      this.ownWrite = null;
    }
    this.stale = wasStale;
  }
}

const indexes = new WeakMap<Y.Doc, TopLevelIndex>();

/** The document's top-level index, made on first use and kept for the document's life. */
export function topLevelIndex(doc: Y.Doc): TopLevelIndex {
  let index = indexes.get(doc);
  if (!index) {
    index = new TopLevelIndex(doc.getXmlFragment(CONTENT_FRAGMENT));
    indexes.set(doc, index);
  }
  return index;
}
