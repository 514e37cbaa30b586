// Replaced when the native-services area lands: a stand-in for its page
// reload; the shell imports it from here meanwhile.

/** Reloads the page (the next start begins again from the entry page). */
export function reloadPage(): void {
  window.location.reload();
}
