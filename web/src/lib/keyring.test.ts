import { afterEach, describe, expect, it, vi } from "vitest";
import { KEYRING_TIMEOUT_MS, readSecret, storeSecret } from "./keyring";
import { setShellBridge } from "./shellBridge";

afterEach(() => {
  setShellBridge(null);
  vi.useRealTimers();
});

describe("the keyring", () => {
  it("answers what the plug-in answers and names the plug-in's refusal", async () => {
    const invoke = vi.fn(async (cmd: string) => {
      if (cmd === "plugin:keyring|get") return "s3cret";
      throw "keyring unavailable: The name org.freedesktop.secrets was not provided by any .service files";
    });
    setShellBridge({ invoke, listen: vi.fn() });
    expect(await readSecret("token")).toBe("s3cret");
    expect(invoke).toHaveBeenCalledWith("plugin:keyring|get", { name: "token" });
    await expect(storeSecret("token", "x")).rejects.toMatchObject({ code: "KEYRING_UNAVAILABLE", message: expect.stringContaining("org.freedesktop.secrets") });
  });

  it("gives up on a keyring that never answers (a password prompt nobody sees)", async () => {
    vi.useFakeTimers();
    setShellBridge({ invoke: () => new Promise(() => {}), listen: vi.fn() });
    const read = readSecret("token");
    const outcome = expect(read).rejects.toMatchObject({ code: "KEYRING_UNAVAILABLE", message: `keyring unavailable: no answer within ${KEYRING_TIMEOUT_MS / 1000} s` });
    await vi.advanceTimersByTimeAsync(KEYRING_TIMEOUT_MS);
    await outcome;
  });

  it("outside the desktop shell is unavailable", async () => {
    await expect(readSecret("token")).rejects.toMatchObject({ code: "KEYRING_UNAVAILABLE" });
  });
});
