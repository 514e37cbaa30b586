// Entry of the media end-to-end page: ?scheme=light|dark. The page is wired
// as the application is, over the same database, private files and sign-in,
// and hands the test its media functions as `window.__media`; the test
// seeds through them and asks the page to show chips and images with
// `show`, drawn by the real views inside the real player. The media jobs
// the application runs by itself (catch-up, collection) are left to it.
import "../../shell/app.css";
import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { wireApp } from "../../appWiring";
import { appendMessageToDoc } from "../../documents/crdt/messageOps";
import { openNoteDoc } from "../../documents/crdt/openNoteDocs";
import { docToMessages } from "../../documents/content/docToMessages";
import type { ImageSegment, Segment } from "../../documents/content/messageRecord";
import { ensureAudioUploaded } from "../../media/audioUpload";
import { saveRecording, generateAudioId } from "../../media/audioFiles";
import { AudioPlayerBar, AudioPlayerProvider } from "../../media/AudioPlayerProvider";
import { writeFile } from "../../media/fileStore";
import { ImageSegmentView } from "../../media/ImageSegmentView";
import { prepareImage } from "../../media/images";
import { reuploadBlobs } from "../../media/mediaJobs";
import { VoiceChip } from "../../media/VoiceChip";
import { ToastProvider } from "../../shell/toast/ToastProvider";
import { writeColorScheme } from "../../shell/theme/colorScheme";
import { ThemeProvider } from "../../shell/theme/ThemeProvider";
import { getDatabase } from "../../store/database";
import { addAudioRecord, addMessage, getWorkspaces } from "../../store/localStore";
import type { NewAudioRecord, StoredSegment } from "../../store/records";
import { loginWithPasswordRequest } from "../../sync/api/authRequests";
import { setAccessToken, setRefreshToken } from "../../sync/api/tokenStore";
import { drawJpeg, drawPhoto, toneWav } from "./mediaFixtures";

type SceneItem =
  | { kind: "chip"; audioId: string; duration: number; caption: string }
  | { kind: "image"; segment: ImageSegment; caption: string }
  | { kind: "gap"; height: number };

let scene: SceneItem[] = [];
const listeners = new Set<() => void>();
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

const query = new URLSearchParams(location.search);
const scheme = query.get("scheme") === "dark" ? "dark" : "light";
writeColorScheme(scheme);
wireApp();

const media = {
  /** Signs in as the account, storing its tokens where the application keeps them. */
  async signIn(username: string, password: string) {
    const result = await loginWithPasswordRequest(username, password);
    await setAccessToken(result.accessToken);
    await setRefreshToken(result.refreshToken);
    return result.user.id;
  },
  async workspaceId() {
    return (await getWorkspaces())[0]?.id ?? "";
  },
  /** Draws a JPEG and inserts it as the composer does. */
  async storeImage(width: number, height: number, label: string) {
    return prepareImage(await drawJpeg(width, height, label));
  },
  /** Stores a tone as a clip with its row; `upload` also uploads it. */
  async storeClip(seconds: number, upload: boolean) {
    const id = generateAudioId();
    const blob = toneWav(seconds);
    const uri = await saveRecording(blob, id, ".wav");
    await addAudioRecord(
      { id, uri, duration: seconds, transcriptStatus: "none", createdAt: Date.now(), contentType: "audio/wav", sizeBytes: blob.size, workspaceId: await media.workspaceId() },
      { skipSync: true },
    );
    if (upload) await ensureAudioUploaded(id);
    return id;
  },
  async addClipRow(record: NewAudioRecord) {
    await addAudioRecord(record, { skipSync: true });
  },
  /** A message of the note, in its document and its row, as the note page sends one. */
  async addMessage(chatId: string, id: string, segments: Segment[]) {
    const timestamp = Date.now();
    await addMessage({ id, chatId, role: "user", text: "", segments: segments as StoredSegment[], timestamp, editedAt: null, status: null });
    await appendMessageToDoc(chatId, { id, chatId, role: "user", text: "", segments, timestamp });
  },
  async sql(statement: string, params: unknown[] = []) {
    return (await getDatabase()).getAllAsync(statement, params as never);
  },
  /** The image segments of a message as the note's document holds them. */
  async docImages(chatId: string, blockId: string) {
    const message = docToMessages(await openNoteDoc(chatId), chatId).find((entry) => entry.id === blockId);
    return message?.segments.filter((segment) => segment.type === "image") ?? [];
  },
  /** Stores `text` as a file of the private file system; answers its path. */
  writeText: (folder: string, name: string, extension: string, text: string) => writeFile(folder, name, extension, new Blob([text])),
  reupload: (shas: string[]) => reuploadBlobs(shas),
  /**
   * One timed insertion of a `width` × `height` photo: from handing the
   * file over (a paste) to its thumbnail drawn by the image view, and the
   * floor the same page sets: decode, a 2048 × 1536 draw and a JPEG encode.
   * Milliseconds of each.
   */
  async timeImagePaste(width: number, height: number) {
    const file = await drawPhoto(width, height);
    const pasted = performance.now();
    const prepared = await prepareImage(file);
    media.show([{ kind: "image", segment: { type: "image", ...prepared }, caption: "粘贴" }]);
    await thumbnailDrawn(prepared.localUri);
    const pasteMs = performance.now() - pasted;
    media.show([]);

    const started = performance.now();
    const bitmap = await createImageBitmap(file, { imageOrientation: "from-image" });
    const canvas = new OffscreenCanvas(2048, 1536);
    const context = canvas.getContext("2d")!;
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, 0, 0, 2048, 1536);
    bitmap.close();
    await canvas.convertToBlob({ type: "image/jpeg", quality: 0.82 });
    return { pasteMs, floorMs: performance.now() - started, sizeBytes: file.size };
  },
  show(items: SceneItem[]) {
    scene = items;
    for (const listener of listeners) listener();
  },
};
Object.assign(window, { __media: media });

// Resolves once the scene's image of `localUri` has loaded.
function thumbnailDrawn(localUri: string): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      const image = document.querySelector<HTMLImageElement>("[data-media-scene] img[alt=图片]");
      if (image?.complete && image.naturalWidth > 0 && scene.some((item) => item.kind === "image" && item.segment.localUri === localUri)) resolve();
      else requestAnimationFrame(check);
    };
    check();
  });
}

function Scene() {
  const items = useSyncExternalStore(subscribe, () => scene);
  return (
    <div className="flex h-full flex-col bg-white text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100">
      <div data-media-scene className="min-h-0 flex-1 overflow-y-auto px-4 py-4">
        <div className="mx-auto flex max-w-3xl flex-col gap-3">
          {items.map((item, index) =>
            item.kind === "gap" ? (
              <div key={index} style={{ height: item.height }} />
            ) : (
              <div key={index} className="flex flex-col items-end gap-1">
                <span className="text-xs text-neutral-500 dark:text-neutral-400">{item.caption}</span>
                <div className="max-w-[80%] rounded-2xl bg-neutral-100 px-3 py-2 dark:bg-neutral-800">
                  {item.kind === "chip" ? (
                    <VoiceChip audioId={item.audioId} duration={item.duration} />
                  ) : (
                    <ImageSegmentView segment={item.segment} />
                  )}
                </div>
              </div>
            ),
          )}
        </div>
      </div>
      <AudioPlayerBar withBottomInset={false} />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <ThemeProvider>
    <ToastProvider>
      <AudioPlayerProvider>
        <div data-media-page={scheme} className="h-screen">
          <Scene />
        </div>
      </AudioPlayerProvider>
    </ToastProvider>
  </ThemeProvider>,
);
