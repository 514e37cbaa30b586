// A test page's private file system: a real folder on disk behind the File
// System Access interface, so files have sizes and modification times the
// test can age. Node only.

import { File as NodeFile } from "node:buffer";
import { mkdtemp, rm, utimes } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { FileSystemFileHandle as PonyfillFileHandle, getOriginPrivateDirectory } from "file-system-access";
import { FolderHandle } from "file-system-access/lib/adapters/node.js";
import type { TestPage } from "../../testing/testPage";

type FileStoreModule = typeof import("../fileStore");

export interface PrivateFileSystem {
  /** The folder on disk holding the page's files. */
  readonly folder: string;
  /** Sets the file's modification time `ageMs` into the past. */
  age(path: string, ageMs: number): Promise<void>;
  /** Makes every later deletion of the file fail, as a file the system will not let go. */
  refuseDelete(path: string): void;
  close(): Promise<void>;
}

// The interface's files are lazy disk readers that Node's Blob functions
// (object URLs among them) do not take; a page's files are real `File`s,
// read whole, as the web view hands them out.
let filesAreNodeFiles = false;
function makeFilesNodeFiles(): void {
  if (filesAreNodeFiles) return;
  filesAreNodeFiles = true;
  const lazyFile = PonyfillFileHandle.prototype.getFile;
  PonyfillFileHandle.prototype.getFile = async function getFile(this: PonyfillFileHandle) {
    const file = await lazyFile.call(this);
    const bytes = new Uint8Array(await file.arrayBuffer());
    return new NodeFile([bytes], file.name, { type: file.type, lastModified: file.lastModified }) as unknown as File;
  };
}

// Files on disk whose deletion fails, by absolute path.
const undeletable = new Set<string>();
let deletesChecked = false;
function checkDeletes(): void {
  if (deletesChecked) return;
  deletesChecked = true;
  const removeEntry = FolderHandle.prototype.removeEntry;
  FolderHandle.prototype.removeEntry = async function checkedRemoveEntry(this: FolderHandle, name: string, options: object) {
    // The adapter keeps its folder's path on disk in a private field.
    if (undeletable.has(join((this as unknown as { _path: string })._path, name))) throw new DOMException("The file is in use.", "NoModificationAllowedError");
    return removeEntry.call(this, name, options);
  };
}

const diskPath = (folder: string, path: string) => join(folder, ...path.split("/").filter(Boolean));

/** Gives `page` a private file system of its own, empty. */
export async function openPrivateFileSystem(page: Pick<TestPage, "load">): Promise<PrivateFileSystem> {
  makeFilesNodeFiles();
  checkDeletes();
  const folder = await mkdtemp(join(tmpdir(), "tarnwick-opfs-"));
  const root = await getOriginPrivateDirectory(import("file-system-access/lib/adapters/node.js"), folder);
  const { setFileSystemRoot } = await page.load<FileStoreModule>("media/fileStore");
  setFileSystemRoot(root as unknown as FileSystemDirectoryHandle);
  return {
    folder,
    async age(path, ageMs) {
      const when = new Date(Date.now() - ageMs);
      await utimes(diskPath(folder, path), when, when);
    },
    refuseDelete(path) {
      undeletable.add(diskPath(folder, path));
    },
    async close() {
      for (const path of undeletable) if (path.startsWith(folder)) undeletable.delete(path);
      setFileSystemRoot(null);
      await rm(folder, { recursive: true, force: true });
    },
  };
}
