// Markdown of AI answers, streamed replies and summaries, to HTML that is
// safe to put into the page: markdown-it renders (raw HTML on, left to the
// cleaner), then DOMPurify keeps only the allow-listed tags, attributes and
// address schemes.
import DOMPurify, { type Config } from "dompurify";
import type { Token } from "markdown-it";
import { createMessageMarkdown } from "../../documents/content/messageMarkdown";
import { highlightCode } from "./highlighter";
import { encodeInteractiveCode, isInteractiveKind } from "./interactiveCode";

// The message text's own settings, so a message and its rendering agree on
// what is a link.
const renderer = createMessageMarkdown();

const escapeHtml = renderer.utils.escapeHtml;

function codeBlockHtml(code: string, lang: string): string {
  const body = code === "" ? "" : (highlightCode(code, lang) ?? escapeHtml(code));
  return (
    `<div class="code-block"><div class="code-block-head">` +
    `<span class="code-block-lang">${escapeHtml(lang || "text")}</span>` +
    `<button type="button" class="code-block-copy" data-copy-code="">复制</button>` +
    `</div><pre class="hljs"><code>${body}</code></pre></div>\n`
  );
}

function interactivePlaceholderHtml(code: string, kind: string): string {
  const lang = kind.startsWith("js") ? "js" : "html";
  return `<div class="md-interactive" data-interactive-code="${encodeInteractiveCode(code)}" data-interactive-lang="${lang}"></div>\n`;
}

renderer.renderer.rules.fence = (tokens: Token[], index: number) => {
  const token = tokens[index];
  const lang = token.info.trim().split(/\s+/)[0] ?? "";
  if (isInteractiveKind(lang)) return interactivePlaceholderHtml(token.content, lang);
  return codeBlockHtml(token.content, lang);
};

const renderLinkOpen = renderer.renderer.rules.link_open ?? ((tokens, index, options, _env, self) => self.renderToken(tokens, index, options));
renderer.renderer.rules.link_open = (tokens, index, options, env, self) => {
  const token = tokens[index];
  if (/^https?:/i.test(String(token.attrGet("href") ?? ""))) {
    token.attrSet("target", "_blank");
    token.attrSet("rel", "noopener noreferrer");
  }
  return renderLinkOpen(tokens, index, options, env, self);
};

// DOMPurify's own list of elements whose content goes with them, without
// `iframe`: a frame written in the text leaves its text behind.
const FORBID_CONTENTS = [
  "annotation-xml",
  "desc",
  "foreignobject",
  "head",
  "math",
  "mi",
  "mn",
  "mo",
  "ms",
  "mtext",
  "noembed",
  "noframes",
  "noscript",
  "plaintext",
  "script",
  "style",
  "svg",
  "template",
  "title",
  "xmp",
];

export const CLEANER_SETTINGS: Config = {
  ALLOWED_TAGS: [
    "a", "abbr", "b", "blockquote", "br", "caption", "code", "col", "colgroup", "dd", "del", "details",
    "div", "dl", "dt", "em", "figcaption", "figure", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "img",
    "ins", "kbd", "li", "mark", "ol", "p", "pre", "q", "s", "small", "span", "strong", "sub", "summary",
    "sup", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "u", "ul", "video", "audio", "source", "button",
  ],
  ALLOWED_ATTR: [
    "class", "id", "title", "alt", "src", "href", "width", "height", "colspan", "rowspan", "start", "open",
    "controls", "loop", "muted", "poster", "type", "lang", "align", "data-copy-code", "data-interactive-code",
    "data-interactive-lang", "target", "rel",
  ],
  ALLOW_DATA_ATTR: true,
  FORBID_TAGS: ["style", "form", "input", "textarea", "select", "iframe", "object", "embed", "link", "meta"],
  FORBID_ATTR: ["style", "srcset", "formaction"],
  KEEP_CONTENT: true,
  FORBID_CONTENTS,
  // http, https, mailto and blob, or no scheme at all (relative addresses
  // and fragments).
  ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto|blob):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
};

/** Cleaned HTML of markdown `text`; absent text renders as empty. Never throws on content. */
export function renderMarkdown(text: string | null | undefined): string {
  if (!text) return "";
  return DOMPurify.sanitize(renderer.render(text), { ...CLEANER_SETTINGS, RETURN_TRUSTED_TYPE: false }) as string;
}
