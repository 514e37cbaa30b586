// Stands in for the native-services area's page reload until that area
// provides it; the shell imports it from here meanwhile.

/** Reloads the page (the next start begins again from the entry page). */
export function reloadPage(): void {
  window.location.reload();
}
