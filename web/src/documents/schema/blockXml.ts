import * as Y from "yjs";
import { MARK_KINDS, nodeKind } from "./blockKinds";
import type { BlockJson, MarkJson } from "./blockJson";

// Conversion between ProseMirror JSON and the XML that y-prosemirror keeps
// in the document: an element per node named by its kind, node attributes as
// element attributes, and each run of text as one XML text whose formatting
// attributes are its marks (mark name -> the mark's attribute object).

function markAttributes(marks: MarkJson[] | undefined): Record<string, unknown> | undefined {
  if (!marks || marks.length === 0) return undefined;
  const attributes: Record<string, unknown> = {};
  for (const mark of marks) attributes[mark.type] = { ...(mark.attrs ?? {}) };
  return attributes;
}

/**
 * Builds the XML element of a node. Attribute values are stored as text
 * (`widthPct` 0 becomes "0"); adjacent text nodes become one XML text and
 * empty texts are dropped. The element is not yet part of any document.
 */
export function blockToXml(node: BlockJson): Y.XmlElement {
  const element = new Y.XmlElement(node.type);
  for (const [name, value] of Object.entries(node.attrs ?? {})) {
    if (value !== undefined && value !== null) element.setAttribute(name, String(value));
  }
  const children: Array<Y.XmlElement | Y.XmlText> = [];
  let run: BlockJson[] = [];
  const flush = () => {
    const delta = run
      .filter((t) => (t.text ?? "").length > 0)
      .map((t) => {
        const attributes = markAttributes(t.marks);
        return attributes ? { insert: t.text!, attributes } : { insert: t.text! };
      });
    run = [];
    if (delta.length === 0) return;
    const text = new Y.XmlText();
    text.applyDelta(delta);
    children.push(text);
  };
  for (const child of node.content ?? []) {
    if (child.type === "text") {
      run.push(child);
    } else {
      flush();
      children.push(blockToXml(child));
    }
  }
  flush();
  if (children.length > 0) element.insert(0, children);
  return element;
}

const markRank = (type: string) => {
  const rank = (MARK_KINDS as readonly string[]).indexOf(type);
  return rank < 0 ? MARK_KINDS.length : rank;
};

function textNodes(text: Y.XmlText): BlockJson[] {
  const nodes: BlockJson[] = [];
  for (const op of text.toDelta() as Array<{ insert: unknown; attributes?: Record<string, unknown> }>) {
    if (typeof op.insert !== "string" || op.insert.length === 0) continue;
    const node: BlockJson = { type: "text", text: op.insert };
    if (op.attributes) {
      const marks: MarkJson[] = [];
      for (const [type, value] of Object.entries(op.attributes)) {
        if (value === null || value === undefined) continue;
        const attrs = typeof value === "object" ? (value as Record<string, unknown>) : {};
        marks.push(Object.keys(attrs).length > 0 ? { type, attrs: { ...attrs } } : { type });
      }
      if (marks.length > 0) node.marks = marks.sort((a, b) => markRank(a.type) - markRank(b.type));
    }
    nodes.push(node);
  }
  return nodes;
}

/**
 * Reads an element as ProseMirror JSON. Known kinds get their declared
 * defaults for missing attributes; stored attributes are kept as they are,
 * including ones the kind does not declare.
 */
export function xmlToBlock(element: Y.XmlElement): BlockJson {
  const kind = nodeKind(element.nodeName);
  const stored = element.getAttributes() as Record<string, unknown>;
  const node: BlockJson = { type: element.nodeName };
  const attrs = kind ? { ...kind.attrs, ...stored } : stored;
  if (Object.keys(attrs).length > 0) node.attrs = attrs;
  const content = childBlocks(element);
  if (content.length > 0) node.content = content;
  return node;
}

/** The children of an element or fragment as ProseMirror JSON. */
export function childBlocks(parent: Y.XmlElement | Y.XmlFragment): BlockJson[] {
  const content: BlockJson[] = [];
  for (const child of parent.toArray()) {
    if (child instanceof Y.XmlElement) content.push(xmlToBlock(child));
    else if (child instanceof Y.XmlText) content.push(...textNodes(child));
  }
  return content;
}
