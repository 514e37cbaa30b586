import MarkdownItFactory, { type MarkdownIt } from "markdown-it";

/**
 * A markdown-it instance with the settings of message text: raw HTML is
 * recognised, every line break counts, typography is left alone, and bare
 * addresses link, with or without a scheme ("example.com", "www.…") and
 * e-mail addresses as mailto links. The note page's markdown view builds its
 * renderer here too, so that a message links the same words in both views.
 * Each call answers a new instance, for its caller to keep.
 */
export function createMessageMarkdown(): MarkdownIt {
  const markdown = new MarkdownItFactory({ html: true, linkify: true, breaks: true, typographer: false });
  // This linkify version links only addresses with a scheme unless told.
  markdown.linkify.set({ fuzzyLink: true, fuzzyEmail: true });
  return markdown;
}
