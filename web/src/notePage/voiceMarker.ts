// How a voice clip appears inside a message's text: "🎙 " and its length.

const pad = (n: number) => String(n).padStart(2, "0");

/** Whole seconds (fraction dropped, never below 0) as h:mm:ss from an hour on, else m:ss. */
export function formatClipDuration(seconds: number): string {
  const total = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(rest)}` : `${minutes}:${pad(rest)}`;
}

/** The marker of a clip of `seconds`. */
export function voiceMarker(seconds: number): string {
  return `🎙 ${formatClipDuration(seconds)}`;
}
