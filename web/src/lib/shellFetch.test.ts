import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setShellBridge } from "./shellBridge";
import { base64ToBytes, bytesToBase64, shellFetch } from "./shellFetch";

// The plug-in's side of one request, scripted by each test.
interface Exchange {
  head: () => Promise<unknown>;
  pieces: (() => Promise<unknown>)[];
}

class ScriptedPlugin {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  exchange: Exchange = {
    head: async () => ({ status: 200, statusText: "OK", url: "https://example.test/", headers: [], rid: 1 }),
    pieces: [],
  };
  fetchAnswer: () => Promise<unknown> = async () => 1;

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    switch (cmd) {
      case "plugin:http|fetch":
        return this.fetchAnswer();
      case "plugin:http|fetch_send":
        return this.exchange.head();
      case "plugin:http|fetch_read_body": {
        const next = this.exchange.pieces.shift();
        return next ? next() : { data: "", done: true };
      }
      case "plugin:http|fetch_cancel":
      case "plugin:http|fetch_cancel_body":
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  };

  commands(): string[] {
    return this.calls.map((call) => call.cmd.replace("plugin:http|", ""));
  }
}

const text = (value: string) => bytesToBase64(new TextEncoder().encode(value));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let plugin: ScriptedPlugin;

beforeEach(() => {
  plugin = new ScriptedPlugin();
  setShellBridge({ invoke: plugin.invoke, listen: vi.fn() });
});

afterEach(() => {
  setShellBridge(null);
});

describe("shellFetch", () => {
  it("sends the request as the plug-in reads it and answers a standard response", async () => {
    plugin.exchange = {
      head: async () => ({
        status: 201,
        statusText: "Created",
        url: "https://api.example.test/v1/final",
        headers: [
          ["Content-Type", "application/json"],
          ["Set-Cookie", "a=1"],
          ["X-Many", "1"],
          ["X-Many", "2"],
        ],
        rid: 1,
      }),
      pieces: [async () => ({ data: text('{"ok":'), done: false }), async () => ({ data: text("true}"), done: true })],
    };
    const response = await shellFetch(new URL("https://api.example.test/v1/chat"), {
      method: "post",
      headers: { Authorization: "Bearer k", "Content-Type": "application/json" },
      body: '{"q":"你好"}',
      connectTimeout: 5000,
    });

    const request = plugin.calls[0].args;
    expect(request.url).toBe("https://api.example.test/v1/chat");
    expect(request.method).toBe("POST");
    expect(request.headers).toEqual([
      ["authorization", "Bearer k"],
      ["content-type", "application/json"],
    ]);
    expect(new TextDecoder().decode(base64ToBytes(request.body as string))).toBe('{"q":"你好"}');
    expect(request.connectTimeout).toBe(5000);

    expect(response.status).toBe(201);
    expect(response.statusText).toBe("Created");
    expect(response.ok).toBe(true);
    expect(response.url).toBe("https://api.example.test/v1/final");
    expect(response.headers.get("content-type")).toBe("application/json");
    expect(response.headers.get("x-many")).toBe("1, 2");
    expect(await response.json()).toEqual({ ok: true });
    expect(plugin.commands()).toEqual(["fetch", "fetch_send", "fetch_read_body", "fetch_read_body"]);
  });

  it("streams the body piece by piece as the plug-in delivers it", async () => {
    const second = deferred<unknown>();
    plugin.exchange.pieces = [async () => ({ data: text("data: one\n\n"), done: false }), () => second.promise];
    const response = await shellFetch("https://example.test/stream");
    const reader = response.body!.getReader();
    const decoder = new TextDecoder();
    expect(decoder.decode((await reader.read()).value)).toBe("data: one\n\n");
    const pending = reader.read();
    second.resolve({ data: text("data: two\n\n"), done: false });
    expect(decoder.decode((await pending).value)).toBe("data: two\n\n");
    expect((await reader.read()).done).toBe(true);
  });

  it("aborts while waiting for the head, cancelling the request", async () => {
    const head = deferred<unknown>();
    plugin.exchange.head = () => head.promise;
    const controller = new AbortController();
    const answer = shellFetch("https://example.test/", { signal: controller.signal });
    await vi.waitFor(() => expect(plugin.commands()).toContain("fetch_send"));
    controller.abort();
    await expect(answer).rejects.toMatchObject({ name: "AbortError" });
    expect(plugin.calls.find((call) => call.cmd === "plugin:http|fetch_cancel")?.args).toEqual({ rid: 1 });
  });

  it("aborts a body that is being read", async () => {
    const piece = deferred<unknown>();
    plugin.exchange.pieces = [() => piece.promise];
    const controller = new AbortController();
    const response = await shellFetch("https://example.test/", { signal: controller.signal });
    const reading = response.text();
    await vi.waitFor(() => expect(plugin.commands()).toContain("fetch_read_body"));
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
    expect(plugin.commands()).toContain("fetch_cancel");
  });

  it("never starts a request whose signal has already aborted", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(shellFetch("https://example.test/", { signal: controller.signal })).rejects.toMatchObject({
      name: "AbortError",
    });
    expect(plugin.calls).toEqual([]);
  });

  it("reports failures as the page's fetch does", async () => {
    const cases: { fail: (plugin: ScriptedPlugin) => void; name: string; message?: string }[] = [
      {
        fail: (p) => (p.fetchAnswer = () => Promise.reject("url not allowed on the configured scope: file:///x")),
        name: "TypeError",
        message: "url not allowed on the configured scope: file:///x",
      },
      {
        fail: (p) =>
          (p.exchange.head = () =>
            Promise.reject("error sending request for url (https://example.test/): Couldn't connect to server")),
        name: "TypeError",
        message: "error sending request for url (https://example.test/): Couldn't connect to server",
      },
      { fail: (p) => (p.exchange.head = () => Promise.reject("request cancelled")), name: "AbortError" },
    ];
    for (const { fail, name, message } of cases) {
      plugin = new ScriptedPlugin();
      setShellBridge({ invoke: plugin.invoke, listen: vi.fn() });
      fail(plugin);
      const error = await shellFetch("https://example.test/").catch((e: unknown) => e);
      expect(error).toMatchObject({ name });
      if (message) expect((error as Error).message).toBe(message);
    }
  });

  it("fails a body whose transfer breaks", async () => {
    plugin.exchange.pieces = [
      async () => ({ data: text("part"), done: false }),
      () => Promise.reject("error sending request for url (https://example.test/): Connection reset"),
    ];
    const response = await shellFetch("https://example.test/");
    await expect(response.text()).rejects.toThrow(TypeError);
  });

  it("gives bodiless answers no body and releases them", async () => {
    for (const [method, status] of [
      ["GET", 204],
      ["GET", 304],
      ["HEAD", 200],
    ] as const) {
      plugin = new ScriptedPlugin();
      setShellBridge({ invoke: plugin.invoke, listen: vi.fn() });
      plugin.exchange.head = async () => ({ status, statusText: "", url: "https://example.test/", headers: [], rid: 1 });
      const response = await shellFetch("https://example.test/", { method });
      expect(response.body).toBeNull();
      expect(plugin.commands()).toEqual(["fetch", "fetch_send", "fetch_cancel_body"]);
    }
  });

  it("releases the body when the reader cancels it", async () => {
    plugin.exchange.pieces = [async () => ({ data: text("x"), done: false })];
    const response = await shellFetch("https://example.test/");
    const reader = response.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(plugin.commands().at(-1)).toBe("fetch_cancel_body");
  });
});

describe("base64 of bodies", () => {
  it("round-trips every byte value and large bodies", () => {
    const every = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(base64ToBytes(bytesToBase64(every))).toEqual(every);
    const large = Uint8Array.from({ length: 100_000 }, (_, i) => (i * 31) & 0xff);
    const back = base64ToBytes(bytesToBase64(large));
    expect(back.length).toBe(large.length);
    expect(back.every((byte, i) => byte === large[i])).toBe(true);
    expect(bytesToBase64(new TextEncoder().encode("hi"))).toBe("aGk=");
  });
});
