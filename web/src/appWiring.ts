// The start-up wiring: fills every late-bound place of the areas, once per
// page, before anything that reads them runs. Nothing else fills them — no
// module registers itself when imported — so what a page runs with is read
// here, and a test page wires itself by the same call. Each place stays in
// the area that calls it; an area that lands fills its place here with
// `register…`:
//   - `registerSyncRun` (store/pushSchedule.ts): the run a delayed push starts;
//   - `registerServerExchange`, `registerProjection`
//     (documents/crdt/noteDocServices.ts): the open documents' neighbours;
//   - `registerMediaJobs` (shell/slots/mediaJobs.ts): the layout's media jobs;
//   - `registerNoteMessagesReader` (shell/slots/noteMessages.ts): the messages
//     the last-note restore hands to the note page;
//   - `registerChatAssistant` (notePage/chatAssistantPlace.ts): the reply
//     pipeline of the note page;
//   - `registerComposerMedia` (notePage/composerServices.ts): the recorder
//     and image services of the composer;
//   - `registerDocumentView` (notePage/documentViewPlace.tsx): the block
//     editor of the document view;
//   - `registerNoteInfoPanel` (notePage/infoPanelPlace.ts): the note's
//     information panel;
//   - `registerAccountSync` (sync/accountSync.ts): what signing in and out
//     asks of the entity sync engine;
//   - `registerClipIdRewrite` (store/audioIdMigration.ts): how the note
//     documents take the voice clips' moved ids;
//   - `registerHeldNotes` (store/tombstones.ts): the notes the tombstone
//     collection keeps (deleted on the server with unsent edits);
//   - `registerWorkspacePublisher` (shell/slots/publishedWorkspaces.ts): the
//     published copy of the current workspace and the list.
// Those not filled below are still empty in this edition.

import { listDeletedWithEdits } from "./documents/crdt/deletedWithEdits";
import { noteDocServerExchange } from "./documents/crdt/noteDocExchange";
import { registerServerExchange } from "./documents/crdt/noteDocServices";
import { rewriteClipIdsInNote } from "./documents/crdt/rewriteClipIds";
import { ensureAudioUploaded } from "./media/audioUpload";
import { objectUrlOf, removeFile } from "./media/fileStore";
import { MAX_IMAGE_INPUT_BYTES, prepareImage, retryImageUpload } from "./media/images";
import { collectLocalMedia, reuploadBlobs, runMediaCatchUp } from "./media/mediaJobs";
import { transcribeAudio } from "./media/transcribeAudio";
import { useVoiceRecorder } from "./media/useVoiceRecorder";
import { publishWorkspaces } from "./navigation/workspaces/publishedWorkspaces";
import { registerComposerMedia } from "./notePage/composerServices";
import { registerMediaJobs } from "./shell/slots/mediaJobs";
import { registerNoteMessagesReader } from "./shell/slots/noteMessages";
import { registerWorkspacePublisher } from "./shell/slots/publishedWorkspaces";
import { registerClipIdRewrite } from "./store/audioIdMigration";
import { registerMigrator } from "./store/database";
import { deleteAudioRecord } from "./store/localStore";
import { LocalRepository } from "./store/localRepository";
import { subscribeLocalMutationFailures } from "./store/localMutationFailure";
import { registerSyncRun, schedulePush } from "./store/pushSchedule";
import { registerHeldNotes } from "./store/tombstones";
import { registerAccountSync } from "./sync/accountSync";
import { registerBlobReupload } from "./sync/blobReupload";
import { getSyncEngine } from "./sync/syncEngine";

/** Fills the places. Main thread; call once, first thing at start-up. */
export function wireApp(): void {
  registerMigrator((db) => new LocalRepository(db).migrate(db));
  registerServerExchange(noteDocServerExchange);
  registerClipIdRewrite(rewriteClipIdsInNote);
  registerHeldNotes(() => listDeletedWithEdits().map((entry) => entry.chatId));
  registerSyncRun(() => getSyncEngine().sync());
  registerAccountSync(getSyncEngine());
  registerMediaJobs({ runMediaCatchUp, collectLocalMedia: () => collectLocalMedia() });
  registerBlobReupload(reuploadBlobs);
  registerComposerMedia({
    useVoiceRecorder,
    prepareImage,
    retryImageUpload: (image) => retryImageUpload(image.localUri, image.contentType),
    ensureAudioUploaded,
    removeFile,
    objectUrlOf: async (localUri) => {
      const url = await objectUrlOf(localUri);
      return { url, release: () => URL.revokeObjectURL(url) };
    },
    deleteAudioRecord,
    schedulePush,
    transcribeAudio: (uri, duration) => transcribeAudio({ uri, duration }),
    imageInputLimit: MAX_IMAGE_INPUT_BYTES,
  });
  registerWorkspacePublisher(publishWorkspaces);
  subscribeLocalMutationFailures(({ error }) => {
    getSyncEngine()
      .reportLocalMutationFailure(error)
      .catch((storageError: unknown) => console.error("[sync] 记录本地变更失败出错:", storageError));
  });
  // Loaded on first use, so that the entry stays small.
  registerNoteMessagesReader(async (noteId) => {
    const { MESSAGE_WINDOW, readNoteMessages } = await import("./notePage/readNoteMessages");
    return (await readNoteMessages(noteId)).slice(-MESSAGE_WINDOW);
  });
}
