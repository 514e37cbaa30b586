// What the settings' storage line shows about the database.

export interface StorageDescription {
  kind: "native";
  label: string;
  path: string;
  usage: string;
}

export const NATIVE_STORAGE_LABEL = "桌面端本机 SQLite 数据库";

const KIB = 1024;
const MIB = 1024 * 1024;

/** A file size as text: "0 KB" for none, whole KiB below 1 MiB, MiB with one decimal above. */
export function formatStorageUsage(sizeBytes: number | null | undefined): string {
  const size = typeof sizeBytes === "number" && Number.isFinite(sizeBytes) && sizeBytes > 0 ? sizeBytes : 0;
  if (size < MIB) return `${Math.round(size / KIB)} KB`;
  return `${(size / MIB).toFixed(1)} MB`;
}
