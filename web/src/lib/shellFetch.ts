// `fetch` through the desktop shell's HTTP plug-in: the request leaves from
// native code, so the page's cross-origin rules do not apply, and the answer
// is a standard `Response` whose body streams as it arrives.

import { errorText } from "./errorText";
import { invoke } from "./shellBridge";

export interface ShellFetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: string | ArrayBuffer | ArrayBufferView | null;
  signal?: AbortSignal | null;
  /** Milliseconds allowed for connecting. */
  connectTimeout?: number;
  /** Redirects followed before giving up; 0 answers the redirect itself. */
  maxRedirections?: number;
}

// What the HTTP plug-in's fetch_send answers: the response head and the id
// its body is read by.
export interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyPiece {
  data: string;
  done: boolean;
}

// The answer the plug-in gives calls that a cancellation ended.
const CANCELLED = "request cancelled";

// Statuses whose response has no body, as the page's own fetch treats them.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

// A failure as the page's own fetch reports it: cancellations the caller did
// not ask for are aborts, everything else is a network error (TypeError).
function failure(error: unknown): Error {
  const text = errorText(error);
  if (text === CANCELLED) return abortError();
  return new TypeError(text);
}

const BASE64_CHUNK = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += BASE64_CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_CHUNK));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function bodyBytes(body: ShellFetchInit["body"]): Uint8Array | undefined {
  if (body === undefined || body === null) return undefined;
  if (typeof body === "string") return new TextEncoder().encode(body);
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
}

// Rejects as soon as `signal` aborts, running `onAbort` once.
function untilAborted(signal: AbortSignal | null | undefined, onAbort: () => void): Promise<never> {
  return new Promise((_, reject) => {
    if (!signal) return;
    signal.addEventListener(
      "abort",
      () => {
        onAbort();
        reject(abortError());
      },
      { once: true },
    );
  });
}

function responseHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header the page's Headers cannot hold (not Latin-1) is left out.
    }
  }
  return headers;
}

/**
 * Makes an HTTP request from native code. Resolves with the response once
 * its head has arrived; the body streams from then on. Rejects with an
 * `AbortError` when `signal` aborts or the request is cancelled, with a
 * `TypeError` holding the plug-in's text when the request fails or its URL
 * is outside the allowed scope. Only inside the desktop shell.
 */
export async function shellFetch(input: string | URL, init: ShellFetchInit = {}): Promise<Response> {
  const { signal } = init;
  if (signal?.aborted) throw abortError();
  const body = bodyBytes(init.body);
  const method = (init.method ?? "GET").toUpperCase();

  let rid: number;
  try {
    rid = await invoke<number>("plugin:http|fetch", {
      url: String(input),
      method,
      headers: [...new Headers(init.headers).entries()],
      body: body ? bytesToBase64(body) : null,
      connectTimeout: init.connectTimeout ?? null,
      maxRedirections: init.maxRedirections ?? null,
    });
  } catch (error) {
    throw failure(error);
  }

  let finished = false;
  const cancel = () => {
    if (finished) return;
    finished = true;
    invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  };
  const aborted = untilAborted(signal, cancel);
  if (signal?.aborted) cancel();

  let head: ResponseHead;
  try {
    head = await Promise.race([invoke<ResponseHead>("plugin:http|fetch_send", { rid }), aborted]);
  } catch (error) {
    if (!finished && error !== CANCELLED) cancel();
    throw error instanceof DOMException ? error : failure(error);
  }

  let stream: ReadableStream<Uint8Array> | null = null;
  if (method === "HEAD" || NULL_BODY_STATUSES.has(head.status)) {
    finished = true;
    invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
  } else {
    stream = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const piece = await Promise.race([invoke<BodyPiece>("plugin:http|fetch_read_body", { rid }), aborted]);
          if (piece.data) controller.enqueue(base64ToBytes(piece.data));
          if (piece.done) {
            finished = true;
            controller.close();
          }
        } catch (error) {
          finished = true;
          controller.error(error instanceof DOMException ? error : failure(error));
        }
      },
      cancel() {
        if (finished) return;
        finished = true;
        invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
      },
    });
  }
  aborted.catch(() => {});

  const response = new Response(stream, {
    status: head.status,
    statusText: head.statusText,
    headers: responseHeaders(head.headers),
  });
  // The constructor cannot set where the answer came from.
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
