// A test page's private file system: a real folder on disk behind the File
// System Access interface, so files have sizes and modification times the
// test can age. Node only.

import { mkdtemp, rm, utimes } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { getOriginPrivateDirectory } from "file-system-access";
import type { TestPage } from "../../testing/testPage";

type FileStoreModule = typeof import("../fileStore");

export interface PrivateFileSystem {
  /** The folder on disk holding the page's files. */
  readonly folder: string;
  /** Sets the file's modification time `ageMs` into the past. */
  age(path: string, ageMs: number): Promise<void>;
  close(): Promise<void>;
}

/** Gives `page` a private file system of its own, empty. */
export async function openPrivateFileSystem(page: Pick<TestPage, "load">): Promise<PrivateFileSystem> {
  const folder = await mkdtemp(join(tmpdir(), "tarnwick-opfs-"));
  const root = await getOriginPrivateDirectory(import("file-system-access/lib/adapters/node.js"), folder);
  const { setFileSystemRoot } = await page.load<FileStoreModule>("media/fileStore");
  setFileSystemRoot(root as unknown as FileSystemDirectoryHandle);
  return {
    folder,
    async age(path, ageMs) {
      const when = new Date(Date.now() - ageMs);
      await utimes(join(folder, ...path.split("/").filter(Boolean)), when, when);
    },
    async close() {
      setFileSystemRoot(null);
      await rm(folder, { recursive: true, force: true });
    },
  };
}
