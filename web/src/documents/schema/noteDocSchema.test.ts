// @vitest-environment jsdom
import { DOMParser, DOMSerializer, Node as PmNode } from "prosemirror-model";
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { prosemirrorToYXmlFragment, yXmlFragmentToProseMirrorRootNode } from "y-prosemirror";
import { makeNode } from "../content/markdownToBlocks";
import type { BlockJson } from "./blockJson";
import { NODE_KINDS } from "./blockKinds";
import { childBlocks } from "./blockXml";
import { isDocWritable } from "./docVersion";
import { NoteDocSchema } from "./noteDocSchema";
import { noteDoc, t } from "../testing/docBuilders";
import { CONTENT_FRAGMENT } from "./noteDocLayout";

const para = (...content: BlockJson[]) => makeNode("paragraph", {}, content);
const text = (value: string) => ({ type: "text", text: value });
const cell = (header: string, value: string) => makeNode("table_cell", { header }, [para(text(value))]);

/** One message holding every block kind and mark, nested the way the editor nests them. */
function everyKind(): BlockJson {
  return makeNode("message", { blockId: "m1", role: "assistant", createdAt: "1000", orderKey: "000000000001000" }, [
    makeNode("section", {}, [
      para(t("bold", "strong"), t(" and "), t("both", "em", "strong"), t(" "), t("code", "code")),
      para(t("link", { type: "link", attrs: { href: "https://example.com/", title: "" } })),
      makeNode("heading", { level: "2" }, [text("Heading")]),
      makeNode("blockquote", {}, [para(text("quoted"))]),
      makeNode("code_block", { lang: "ts" }, [text("let x = 1;\n  indented")]),
      makeNode("bullet_list", {}, [makeNode("list_item", {}, [para(text("one")), makeNode("bullet_list", {}, [makeNode("list_item", {}, [para(text("nested"))])])])]),
      makeNode("ordered_list", { order: "3" }, [makeNode("list_item", {}, [para(text("three"))])]),
      makeNode("todo_list", {}, [makeNode("todo_item", { checked: "true" }, [text("done")])]),
      makeNode("todo_item", {}, [text("bare")]),
      makeNode("callout", { tone: "warning" }, [para(text("careful"))]),
      makeNode("image", { sha256: "a".repeat(64), width: "40", height: "30", caption: "cap", widthPct: 50 }),
      makeNode("audio", { audioId: "clip", duration: "12" }),
      makeNode("card", { card: '{"k":1}' }),
      makeNode("divider"),
      makeNode("toggle", { open: "false" }, [para(text("hidden"))]),
      makeNode("columns", {}, [makeNode("column", { ratio: "2" }, [para(text("left"))]), makeNode("column", {}, [para(text("right"))])]),
      makeNode("table", {}, [makeNode("table_row", {}, [cell("true", "h")]), makeNode("table_row", {}, [cell("false", "c")])]),
      makeNode("sync_block", { ref: "r" }),
    ]),
  ]);
}

const pmDoc = () => PmNode.fromJSON(NoteDocSchema, { type: "doc", content: [everyKind()] });

function kindsIn(node: PmNode): Set<string> {
  const kinds = new Set<string>([node.type.name]);
  node.descendants((child) => void kinds.add(child.type.name));
  return kinds;
}

describe("NoteDocSchema", () => {
  it("holds every kind the version rules know, with the same attributes", () => {
    expect(Object.keys(NoteDocSchema.nodes).sort()).toEqual(Object.keys(NODE_KINDS).sort());
    for (const [name, kind] of Object.entries(NODE_KINDS)) {
      expect(Object.keys(NoteDocSchema.nodes[name].spec.attrs ?? {}).sort(), name).toEqual(Object.keys(kind.attrs).sort());
    }
    expect(Object.keys(NoteDocSchema.marks)).toEqual(["link", "em", "strong", "code"]);
    expect(NoteDocSchema.nodes.paragraph.spec.group).toBe("block");
    expect(NoteDocSchema.topNodeType.contentMatch.defaultType?.name).toBe("message");
    expect(NoteDocSchema.nodes.message.contentMatch.defaultType?.name).toBe("paragraph");
  });

  it("accepts the sample of every kind as valid content", () => {
    const doc = pmDoc();
    expect(() => doc.check()).not.toThrow();
    expect(kindsIn(doc)).toEqual(new Set(Object.keys(NODE_KINDS)));
  });

  it("reads our XML exactly as the editor binding reads it", () => {
    const ydoc = noteDoc([everyKind()]);
    const fragment = ydoc.getXmlFragment(CONTENT_FRAGMENT);
    const before = Y.encodeStateAsUpdate(ydoc);
    const bound = yXmlFragmentToProseMirrorRootNode(fragment, NoteDocSchema);
    // The binding deletes elements it cannot read; nothing may have changed.
    expect(Y.encodeStateAsUpdate(ydoc)).toEqual(before);
    expect(bound.toJSON().content).toEqual(childBlocks(fragment));
    expect(isDocWritable(ydoc)).toBe(true);
  });

  it("reads the editor binding's XML as the editor wrote it", () => {
    const ydoc = new Y.Doc();
    const doc = pmDoc();
    prosemirrorToYXmlFragment(doc, ydoc.getXmlFragment(CONTENT_FRAGMENT));
    expect(childBlocks(ydoc.getXmlFragment(CONTENT_FRAGMENT))).toEqual(doc.toJSON().content);
    expect(isDocWritable(ydoc)).toBe(true);
  });

  it("parses its own DOM form back into the same kinds and marked attributes", () => {
    const doc = pmDoc();
    const container = document.createElement("div");
    container.appendChild(DOMSerializer.fromSchema(NoteDocSchema).serializeFragment(doc.content, { document }));
    const message = container.querySelector(".crdt-message")!;
    expect(message.getAttribute("data-block-id")).toBe("m1");
    expect(message.getAttribute("data-label")).toMatch(/^AI · /);
    expect(container.querySelector(".crdt-image")!.textContent).toBe("🖼 图片");
    expect(container.querySelector(".crdt-audio")!.textContent).toBe("🎙 12s");
    expect(container.querySelector("ol")!.getAttribute("start")).toBe("3");

    const parsed = DOMParser.fromSchema(NoteDocSchema).parse(container);
    expect(kindsIn(parsed)).toEqual(kindsIn(doc));
    const attrsOf = (node: PmNode, kind: string, attr: string) => {
      const values: unknown[] = [];
      node.descendants((child) => void (child.type.name === kind && values.push(child.attrs[attr])));
      return values;
    };
    for (const [kind, attr] of [
      ["message", "blockId"],
      ["message", "role"],
      ["heading", "level"],
      ["todo_item", "checked"],
      ["callout", "tone"],
      ["table_cell", "header"],
      ["image", "sha256"],
    ]) {
      expect(attrsOf(parsed, kind, attr), `${kind}.${attr}`).toEqual(attrsOf(doc, kind, attr));
    }
    expect(parsed.textContent).toContain("let x = 1;\n  indented");
  });
});
