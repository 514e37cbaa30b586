// Media made in the page at test time: a JPEG drawn on a canvas and a WAV
// of a tone, so an end-to-end test needs no files of its own.

/** A JPEG of `width` × `height`: a gradient with `label` written on it. */
export async function drawJpeg(width: number, height: number, label: string): Promise<File> {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d")!;
  const gradient = context.createLinearGradient(0, 0, width, height);
  gradient.addColorStop(0, "#0ea5e9");
  gradient.addColorStop(1, "#f97316");
  context.fillStyle = gradient;
  context.fillRect(0, 0, width, height);
  context.fillStyle = "#ffffff";
  context.font = `${Math.round(height / 6)}px sans-serif`;
  context.fillText(label, width / 10, height / 2);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
  if (!blob) throw new Error("canvas gave no JPEG");
  return new File([blob], `${label}.jpg`, { type: "image/jpeg" });
}

/** A mono 16-bit WAV of a 440 Hz tone lasting `seconds`. */
export function toneWav(seconds: number, sampleRate = 8000): Blob {
  const samples = Math.round(seconds * sampleRate);
  const buffer = new ArrayBuffer(44 + samples * 2);
  const view = new DataView(buffer);
  const text = (offset: number, value: string) => [...value].forEach((char, i) => view.setUint8(offset + i, char.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, 36 + samples * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; i += 1) view.setInt16(44 + i * 2, Math.round(Math.sin((2 * Math.PI * 440 * i) / sampleRate) * 8000), true);
  return new Blob([buffer], { type: "audio/wav" });
}

/**
 * A photo-like JPEG of `width` × `height`: a gradient under fine noise, so
 * it weighs what a camera's does (a few MB at 12 MP), not a flat picture's.
 */
export async function drawPhoto(width: number, height: number): Promise<File> {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d")!;
  const gradient = context.createLinearGradient(0, 0, width, height);
  gradient.addColorStop(0, "#155e75");
  gradient.addColorStop(1, "#fbbf24");
  context.fillStyle = gradient;
  context.fillRect(0, 0, width, height);
  const tile = context.createImageData(256, 256);
  for (let i = 0; i < tile.data.length; i += 4) {
    const value = Math.random() * 96;
    tile.data[i] = tile.data[i + 1] = tile.data[i + 2] = value;
    tile.data[i + 3] = 64;
  }
  const noise = new OffscreenCanvas(256, 256);
  noise.getContext("2d")!.putImageData(tile, 0, 0);
  context.fillStyle = context.createPattern(noise, "repeat")!;
  context.fillRect(0, 0, width, height);
  const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: 0.92 });
  return new File([blob], "photo.jpg", { type: "image/jpeg" });
}
