// The page's one highlight.js instance, the common build (36 languages,
// plain text among them). Rendered answers and the document view's code
// blocks both highlight through it, so a language registered once is known
// to both.
import hljs from "highlight.js/lib/common";

export const highlighter = hljs;

/** Whether highlight.js knows `lang` by name or alias. */
export function isKnownLanguage(lang: string): boolean {
  return lang !== "" && highlighter.getLanguage(lang) !== undefined;
}

/**
 * `code` highlighted as `lang`, as HTML; illegal syntax is tolerated. Answers
 * null when the language is unknown or highlighting fails, and the caller
 * escapes the code instead.
 */
export function highlightCode(code: string, lang: string): string | null {
  if (!isKnownLanguage(lang)) return null;
  try {
    return highlighter.highlight(code, { language: lang, ignoreIllegals: true }).value;
  } catch {
    return null;
  }
}
