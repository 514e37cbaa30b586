// Entry of the media end-to-end page: ?scheme=light|dark. The page is wired
// as the application is, over the same database, private files and sign-in,
// and hands the test its media functions as `window.__media`; the test
// seeds through them and asks the page to show chips and images with
// `show`, drawn by the real views inside the real player.
import "../../shell/app.css";
import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { wireApp } from "../../appWiring";
import { storedImageUris } from "../../documents/crdt/imageNodes";
import { appendMessageToDoc } from "../../documents/crdt/messageOps";
import { openNoteDoc } from "../../documents/crdt/openNoteDocs";
import { docToMessages } from "../../documents/content/docToMessages";
import type { ImageSegment, Segment } from "../../documents/content/messageRecord";
import { ensureAudioUploaded } from "../../media/audioUpload";
import { saveRecording, generateAudioId } from "../../media/audioFiles";
import { AudioPlayerBar, AudioPlayerProvider } from "../../media/AudioPlayerProvider";
import { listFolder } from "../../media/fileStore";
import { ImageSegmentView } from "../../media/ImageSegmentView";
import { prepareImage } from "../../media/images";
import { collectLocalMedia, reuploadBlobs, runMediaCatchUp } from "../../media/mediaJobs";
import { VoiceChip } from "../../media/VoiceChip";
import { ToastProvider } from "../../shell/toast/ToastProvider";
import { writeColorScheme } from "../../shell/theme/colorScheme";
import { ThemeProvider } from "../../shell/theme/ThemeProvider";
import { getDatabase } from "../../store/database";
import { addAudioRecord, addMessage, getWorkspaces } from "../../store/localStore";
import type { NewAudioRecord, StoredSegment } from "../../store/records";
import { loginWithPasswordRequest } from "../../sync/api/authRequests";
import { setAccessToken, setRefreshToken } from "../../sync/api/tokenStore";
import { drawJpeg, toneWav } from "./mediaFixtures";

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
  storedImageUris: async (chatId: string) => [...(await storedImageUris(chatId))],
  listMedia: () => listFolder("media"),
  catchUp: () => runMediaCatchUp(),
  reupload: (shas: string[]) => reuploadBlobs(shas),
  collect: () => collectLocalMedia(),
  show(items: SceneItem[]) {
    scene = items;
    for (const listener of listeners) listener();
  },
};
Object.assign(window, { __media: media });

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
