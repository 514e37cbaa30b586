import { describe, expect, it } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { setUpMediaTests } from "./testing/mediaTest";

type AudioUploadModule = typeof import("./audioUpload");
type LocalStoreModule = typeof import("../store/localStore");

const media = setUpMediaTests();

describe("audioTypeForExtension", () => {
  it.each([
    [".aac", "audio/aac"], [".M4A", "audio/mp4"], [".mp4", "audio/mp4"], [".mp3", "audio/mpeg"],
    [".webm", "audio/webm"], [".ogg", "audio/ogg"], [".Opus", "audio/ogg"], [".wav", undefined], ["m4a", undefined],
  ])("%s is %s", async (extension, type) => {
    const { audioTypeForExtension } = await media.load<AudioUploadModule>("media/audioUpload");
    expect(audioTypeForExtension(extension)).toBe(type);
  });
});

describe("ensureAudioUploaded", () => {
  it("uploads a clip once however often it is asked at the same time", async () => {
    const uri = await media.writeMediaFile("audio", "shared", ".ogg", "ogg bytes");
    const store = await media.load<LocalStoreModule>("store/localStore");
    await store.addAudioRecord({ id: "shared", uri, duration: 1, createdAt: 1 }, { skipSync: true });
    const { ensureAudioUploaded } = await media.load<AudioUploadModule>("media/audioUpload");
    const since = await lastRequestSeq(media.server);

    expect(await Promise.all([ensureAudioUploaded("shared"), ensureAudioUploaded("shared")])).toEqual([true, true]);
    expect((await requestsSince(media.server, since)).filter((entry) => entry.method === "PUT")).toHaveLength(1);
    expect((await store.getAudioRecord("shared"))?.contentType).toBe("audio/ogg");
    expect(await ensureAudioUploaded("no-such-clip")).toBe(false);
  });
});
