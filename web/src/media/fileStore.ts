// The page's private file system (the web view keeps it in the program's
// data folder): images under `media/`, voice clips under `audio/`, each file
// named by a random UUID plus its extension. A path is the folder, "/" and
// the file name; it is what segments store as `localUri` and clip rows as
// `uri`. The root is fetched once per page and kept. Tests give a page a
// root of its own with `setFileSystemRoot`.

import { randomUuid } from "../lib/randomUuid";

let injectedRoot: FileSystemDirectoryHandle | null = null;
let root: Promise<FileSystemDirectoryHandle> | null = null;

/** Makes `handle` the root of every later call (null: the page's own). For tests. */
export function setFileSystemRoot(handle: FileSystemDirectoryHandle | null): void {
  injectedRoot = handle;
  root = null;
}

/** Whether this page has a private file system at all. */
export function hasFileSystem(): boolean {
  return injectedRoot !== null || typeof navigator?.storage?.getDirectory === "function";
}

function rootDirectory(): Promise<FileSystemDirectoryHandle> {
  if (injectedRoot) return Promise.resolve(injectedRoot);
  root ??= navigator.storage.getDirectory().catch((error: unknown) => {
    root = null;
    throw error;
  });
  return root;
}

interface ResolvedPath {
  folders: string[];
  name: string;
}

/** Splits `path` at "/", ignoring empty parts, so "/media/a.jpg" and "media/a.jpg" are one file. */
export function resolvePath(path: string): ResolvedPath {
  const parts = path.split("/").filter((part) => part !== "");
  const name = parts.pop();
  if (name === undefined) throw new Error(`非法路径: ${path}`);
  return { folders: parts, name };
}

/** The canonical form of `path` ("media/a.jpg"), for comparing two paths. */
export function normalisePath(path: string): string {
  const { folders, name } = resolvePath(path);
  return [...folders, name].join("/");
}

async function openFolders(folders: readonly string[]): Promise<FileSystemDirectoryHandle> {
  let directory = await rootDirectory();
  for (const folder of folders) directory = await directory.getDirectoryHandle(folder, { create: true });
  return directory;
}

async function fileHandle(path: string, create = false): Promise<FileSystemFileHandle> {
  const { folders, name } = resolvePath(path);
  return (await openFolders(folders)).getFileHandle(name, { create });
}

/** A new random UUID, the name of a new file. */
export function generateId(): string {
  return randomUuid();
}

/**
 * Writes `blob` as `folder/name+extension` (created or truncated) and
 * answers that path. On a failed write the file is removed, so no partial
 * or empty file stays behind; the error is passed on.
 */
export async function writeFile(folder: string, name: string, extension: string, blob: Blob): Promise<string> {
  const path = `${folder}/${name}${extension}`;
  const handle = await fileHandle(path, true);
  try {
    const writable = await handle.createWritable();
    try {
      await writable.write(blob);
    } catch (error) {
      await writable.abort().catch(() => {});
      throw error;
    }
    await writable.close();
  } catch (error) {
    await removeFile(path).catch(() => {});
    throw error;
  }
  return path;
}

/** The stored file at `path`; rejects when there is none. */
export async function readFile(path: string): Promise<File> {
  return (await fileHandle(path)).getFile();
}

/** Whether a file is stored at `path`; never fails. */
export async function fileExists(path: string): Promise<boolean> {
  try {
    await readFile(path);
    return true;
  } catch {
    return false;
  }
}

/** An object URL of the file at `path`; the caller revokes it when done. */
export async function objectUrlOf(path: string): Promise<string> {
  return URL.createObjectURL(await readFile(path));
}

/**
 * Deletes the file at `path`. A file or folder that is not there counts as
 * deleted; any other failure rejects, so the caller can tell a file that
 * stayed.
 */
export async function removeFile(path: string): Promise<void> {
  const { folders, name } = resolvePath(path);
  try {
    let directory = await rootDirectory();
    for (const folder of folders) directory = await directory.getDirectoryHandle(folder);
    await directory.removeEntry(name);
  } catch (error) {
    if ((error as { name?: unknown } | null)?.name === "NotFoundError") return;
    throw error;
  }
}

export interface StoredFileInfo {
  path: string;
  lastModified: number;
}

/** Every file directly in `folder`, with its last-modified time; a missing folder lists nothing. */
export async function listFolder(folder: string): Promise<StoredFileInfo[]> {
  let directory: FileSystemDirectoryHandle;
  try {
    directory = await (await rootDirectory()).getDirectoryHandle(folder);
  } catch {
    return [];
  }
  const files: StoredFileInfo[] = [];
  for await (const [name, handle] of directory as unknown as AsyncIterable<[string, FileSystemHandle]>) {
    if (handle.kind !== "file") continue;
    const file = await (handle as FileSystemFileHandle).getFile();
    files.push({ path: `${folder}/${name}`, lastModified: file.lastModified });
  }
  return files;
}
