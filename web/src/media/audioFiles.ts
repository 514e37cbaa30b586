// Voice clip files: the `audio/` folder of the private file system.

import { generateId, objectUrlOf, readFile, removeFile, writeFile } from "./fileStore";

export const AUDIO_FOLDER = "audio";

/** A new clip id, also the clip file's name. */
export const generateAudioId = generateId;

/** Stores a recording as `audio/<id><extension>` and answers the path. */
export function saveRecording(blob: Blob, id: string, extension = ".webm"): Promise<string> {
  return writeFile(AUDIO_FOLDER, id, extension, blob);
}

export const getAudioFile = (path: string): Promise<File> => readFile(path);

/** An object URL of the clip; the caller revokes it when done. */
export const getAudioObjectUrl = (path: string): Promise<string> => objectUrlOf(path);

export const deleteAudioFile = (path: string): Promise<void> => removeFile(path);
