import { afterEach, describe, expect, it, vi } from "vitest";
import { transcribeAudio } from "./transcribeAudio";

afterEach(() => {
  vi.useRealTimers();
});

describe("transcribeAudio", () => {
  it("answers the placeholder after 800 ms, with the length in whole seconds", async () => {
    vi.useFakeTimers();
    let text: string | null = null;
    void transcribeAudio({ uri: "audio/a.m4a", duration: 4.6 }).then((answer) => (text = answer));
    await vi.advanceTimersByTimeAsync(799);
    expect(text).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(text).toBe("（语音转文本 mock · 时长 5s）");
  });

  it.each([
    ["openai", "语音转文本服务商「openai」尚未实现（当前仅 mock 可用）"],
    ["baidu", "语音转文本服务商「baidu」尚未实现（当前仅 mock 可用）"],
    ["xunfei", "语音转文本服务商「xunfei」尚未实现（当前仅 mock 可用）"],
    ["whisper-local", "未知的转文本服务商: whisper-local"],
  ])("refuses the provider %s", async (provider, message) => {
    await expect(transcribeAudio({ uri: "audio/a.m4a", duration: 1 }, { provider })).rejects.toThrow(message);
  });
});
