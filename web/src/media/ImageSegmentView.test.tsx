// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { Blob as NodeBlob, resolveObjectURL } from "node:buffer";
import { afterEach, describe, expect, it } from "vitest";
import { lastRequestSeq, requestsSince } from "../testing/requestLog";
import { setUpMediaTests, installNodeObjectUrls } from "./testing/mediaTest";

type ViewModule = typeof import("./ImageSegmentView");
type BlobsModule = typeof import("./blobs");

installNodeObjectUrls();
const media = setUpMediaTests();

afterEach(() => {
  cleanup();
});

async function renderImage(segment: Parameters<ViewModule["ImageSegmentView"]>[0]["segment"]) {
  const { ImageSegmentView } = await media.load<ViewModule>("media/ImageSegmentView");
  return render(<ImageSegmentView segment={segment} />);
}

describe("ImageSegmentView", () => {
  it("shows a local file from an object URL and revokes it when it goes", async () => {
    const localUri = await media.writeMediaFile("media", "photo", ".png", "png bytes");
    const view = await renderImage({ type: "image", localUri, width: 400, height: 300 });
    const image = await screen.findByAltText("图片");
    const src = image.getAttribute("src") ?? "";
    expect(src.startsWith("blob:")).toBe(true);
    expect(image.getAttribute("draggable")).toBe("false");
    expect(image.getAttribute("crossorigin")).toBe("anonymous");
    view.unmount();
    expect(resolveObjectURL(src)).toBeUndefined();
  });

  it("downloads an image known only by its hash through the shell", async () => {
    const { uploadBlob } = await media.load<BlobsModule>("media/blobs");
    const uploaded = await uploadBlob("image", new NodeBlob(["server copy"]) as Blob, "image/png");
    const since = await lastRequestSeq(media.server);
    await renderImage({ type: "image", sha256: uploaded!.sha256 });
    expect(screen.getByLabelText("图片加载中").style.minHeight).toBe("120px");
    const src = (await screen.findByAltText("图片")).getAttribute("src") ?? "";
    expect(await resolveObjectURL(src)?.text()).toBe("server copy");
    const paths = (await requestsSince(media.server, since)).map((entry) => entry.path.replace(/[0-9a-f]{64}/, "<sha>"));
    expect(paths).toEqual(["/v3/blobs/image/<sha>/download-url", "/blobs/image/<sha>"]);
  });

  it.each([
    ["no file and no hash", {}],
    ["a hash the server does not hold", { sha256: "e".repeat(64) }],
    ["a hash that is no hash", { sha256: "../../auth/me" }],
    ["a file gone from this device", { localUri: "media/gone.jpg" }],
  ])("shows the unsynced chip for %s", async (_name, fields) => {
    await renderImage({ type: "image", ...fields });
    await waitFor(() => expect(screen.getByTitle("图片只在插入它的设备上，且尚未上传到服务器").textContent).toContain("图片未同步"));
    expect(screen.queryByAltText("图片")).toBeNull();
  });
});
