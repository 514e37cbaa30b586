// Speech to text for voice clips. Only the placeholder provider exists in
// this edition; the named services are refused until they are built.

const MOCK_DELAY_MS = 800;
const PLANNED = new Set(["openai", "baidu", "xunfei"]);

/** The clip's transcript; rejects for a provider that is not built. */
export async function transcribeAudio(
  clip: { uri: string; duration: number },
  settings: { provider?: string } = {},
): Promise<string> {
  const provider = settings.provider ?? "mock";
  if (provider === "mock") {
    await new Promise((resolve) => setTimeout(resolve, MOCK_DELAY_MS));
    return `（语音转文本 mock · 时长 ${Math.round(clip.duration)}s）`;
  }
  if (PLANNED.has(provider)) throw new Error(`语音转文本服务商「${provider}」尚未实现（当前仅 mock 可用）`);
  throw new Error(`未知的转文本服务商: ${provider}`);
}
