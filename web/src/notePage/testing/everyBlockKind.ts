// A message holding every block kind and mark of the note document, with
// attributes both well formed and damaged, for the tests and the
// end-to-end page of the bubbles.
import { docToMessages } from "../../documents/content/docToMessages";
import type { BlockJson } from "../../documents/schema/blockJson";
import { msg, node, noteDoc, p, t } from "../../documents/testing/docBuilders";

const link = (href: unknown) => ({ type: "link", attrs: { href } });
const cell = (text: string, header = "false") => node("table_cell", { header }, p(text));

export const EVERY_BLOCK_KIND: BlockJson[] = [
  p(
    t("bold", "strong"),
    " ",
    t("italic", "em"),
    " ",
    t("code", "code"),
    " ",
    t("web", link("https://example.com/a")),
    " ",
    t("mail", link("mailto:a@example.com")),
    " ",
    t("script", link("javascript:alert(1)")),
    " ",
    t("blank", link("")),
    node("hard_break"),
    " ",
    t("both", "strong", "em"),
  ),
  node("heading", { level: "5" }, "level five"),
  node("heading", {}, "no level"),
  node("heading", { level: "two" }, "bad level"),
  node("heading", { level: "2" }, "level two"),
  node("bullet_list", {}, node("list_item", {}, p("bullet")), node("list_item", {}, p("second bullet"))),
  node("ordered_list", { order: "4" }, node("list_item", {}, p("fourth")), node("list_item", {}, p("fifth"))),
  node("ordered_list", { order: "many" }, node("list_item", {}, p("first"))),
  node("blockquote", {}, p("quoted")),
  node("code_block", { lang: "js" }, "let a = 1;\nlet b = 2;"),
  node("code_block", { lang: "" }),
  node("divider"),
  node("todo_list", {}, node("todo_item", { checked: "true" }, "done"), node("todo_item", { checked: "false" }, "open")),
  node("section", {}, p("in a section")),
  node("callout", { tone: "note" }, p("a note")),
  node("callout", { tone: "warn" }, p("a warning")),
  node("callout", { tone: "success" }, p("a success")),
  node("callout", { tone: "danger" }, p("a danger")),
  node("toggle", { open: "false" }, p("hidden inside")),
  node(
    "table",
    {},
    node("table_row", {}, cell("head", "true"), cell("b")),
    node("table_row", {}, ...Array.from({ length: 7 }, (_, i) => cell(`c${i}`))),
  ),
  node("columns", {}, node("column", {}, p("left")), node("column", {}, p("right"))),
  node("image", { sha256: "", width: "640", height: "bad" }),
  node("audio", { audioId: "clip-1", duration: "x" }),
  node("card", { card: "{}" }),
  node("sync_block", { ref: "r" }),
  node("unknown_block", { name: "kanban", preview: "three lanes", unknownId: "u1" }),
  node("unknown_block", {}),
  node("kanban_board", {}),
];

/** The blocks of `EVERY_BLOCK_KIND` as a note document stores and gives them back. */
export function storedEveryBlockKind(): BlockJson[] {
  const [message] = docToMessages(noteDoc([msg({ blockId: "m1", createdAt: "1" }, ...EVERY_BLOCK_KIND)]), "note-1");
  return message.content;
}
