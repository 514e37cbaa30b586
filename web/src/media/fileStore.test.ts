import { readdir, readFile as readDiskFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openTestPage, type TestPage } from "../testing/testPage";
import { openPrivateFileSystem, type PrivateFileSystem } from "./testing/privateFileSystem";

type FileStoreModule = typeof import("./fileStore");
type AudioFilesModule = typeof import("./audioFiles");

let page: TestPage;
let files: PrivateFileSystem;
let store: FileStoreModule;

beforeEach(async () => {
  page = await openTestPage();
  files = await openPrivateFileSystem(page);
  store = await page.load<FileStoreModule>("media/fileStore");
});

afterEach(async () => {
  await files.close();
  await page.close();
});

describe("the private file store", () => {
  it("writes, reads and removes files under their folder", async () => {
    const id = store.generateId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const path = await store.writeFile("media", id, ".jpg", new Blob(["jpeg bytes"]));
    expect(path).toBe(`media/${id}.jpg`);
    expect(await readDiskFile(join(files.folder, "media", `${id}.jpg`), "utf8")).toBe("jpeg bytes");

    for (const spelling of [path, `/${path}`, `//media//${id}.jpg`]) {
      expect(await (await store.readFile(spelling)).text()).toBe("jpeg bytes");
      expect(await store.fileExists(spelling)).toBe(true);
    }
    expect(store.normalisePath(`/${path}`)).toBe(path);

    await store.removeFile(`/${path}`);
    expect(await store.fileExists(path)).toBe(false);
    await expect(store.readFile(path)).rejects.toBeTruthy();
    await store.removeFile(path);
    await store.removeFile("nowhere/at/all.png");
  });

  it.each(["", "/", "///"])("refuses the path %j", async (path) => {
    await expect(store.readFile(path)).rejects.toThrow(`非法路径: ${path}`);
    expect(await store.fileExists(path)).toBe(false);
  });

  it("lists a folder's files with their times, and a missing folder as empty", async () => {
    expect(await store.listFolder("media")).toEqual([]);
    const old = await store.writeFile("media", "old", ".png", new Blob(["a"]));
    const fresh = await store.writeFile("media", "fresh", ".png", new Blob(["b"]));
    await store.writeFile("audio", "clip", ".m4a", new Blob(["c"]));
    await files.age(old, 2 * 86_400_000);
    const listed = await store.listFolder("media");
    expect(listed.map((file) => file.path).sort()).toEqual([fresh, old]);
    const ages = Object.fromEntries(listed.map((file) => [file.path, Date.now() - file.lastModified]));
    expect(ages[old]).toBeGreaterThan(86_400_000);
    expect(ages[fresh]).toBeLessThan(60_000);
  });

  it("keeps voice clips under audio/", async () => {
    const audio = await page.load<AudioFilesModule>("media/audioFiles");
    const id = audio.generateAudioId();
    const path = await audio.saveRecording(new Blob(["m4a"]), id, ".m4a");
    expect(path).toBe(`audio/${id}.m4a`);
    const webm = await audio.saveRecording(new Blob(["webm"]), audio.generateAudioId());
    expect(webm.endsWith(".webm")).toBe(true);
    expect(await (await audio.getAudioFile(path)).text()).toBe("m4a");
    await audio.deleteAudioFile(path);
    expect(await readdir(join(files.folder, "audio"))).toEqual([webm.slice("audio/".length)]);
  });
});
