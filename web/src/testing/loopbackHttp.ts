// The desktop shell's HTTP plug-in (`plugin:http|*`) for test pages, made of
// Node's fetch. It keeps the plug-in's protocol, answers and error texts, and
// its scope: only http://127.0.0.1 and https://127.0.0.1 may be reached, any
// other address (redirect targets included) is refused as the program's
// scope refuses it, so a test can never talk to the outside. `connectTimeout`
// is accepted and not applied: a loopback connection is made at once or
// refused. Node only.

import { errorText } from "../lib/errorText";
import type { ResponseHead } from "../lib/shellFetch";

interface Transfer {
  controller: AbortController;
  body: ReadableStreamDefaultReader<Uint8Array> | null;
  cancelled: boolean;
}

interface Exchange extends Transfer {
  head: Promise<ResponseHead>;
}

const PREFIX = "plugin:http|";
const CANCELLED = "request cancelled";
const DEFAULT_MAX_REDIRECTIONS = 20;
const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308]);

function refusal(url: string): string {
  return `url not allowed on the configured scope: ${url}`;
}

function invalidArgs(command: string, key: string, detail: string): string {
  return `invalid args \`${key}\` for command \`${command}\`: ${detail}`;
}

function inScope(url: string): boolean {
  try {
    const parsed = new URL(url);
    return (parsed.protocol === "http:" || parsed.protocol === "https:") && parsed.hostname === "127.0.0.1";
  } catch {
    return false;
  }
}

// The transfer's failure as the plug-in words it (libcurl's texts for the
// failures a loopback test meets).
function transferError(url: string, error: unknown): string {
  const cause = (error as { cause?: { code?: string; message?: string } })?.cause;
  const detail =
    cause?.code === "ECONNREFUSED"
      ? "Couldn't connect to server"
      : cause?.code === "ECONNRESET" || cause?.code === "UND_ERR_SOCKET"
        ? "Connection reset"
        : (cause?.message ?? errorText(error));
  return `error sending request for url (${url}): ${detail}`;
}

function headPairs(headers: Headers): [string, string][] {
  const pairs: [string, string][] = [];
  for (const [name, value] of headers) if (name !== "set-cookie") pairs.push([name, value]);
  for (const cookie of headers.getSetCookie()) pairs.push(["set-cookie", cookie]);
  return pairs;
}

/**
 * Answers the plug-in's commands. `handles` says whether a command is one of
 * them; `invoke` answers it, rejecting with the plug-in's error text.
 * `close` cancels every request still open.
 */
export class LoopbackHttp {
  private nextRid = 1;
  private readonly exchanges = new Map<number, Exchange>();

  handles(cmd: string): boolean {
    return cmd.startsWith(PREFIX);
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const command = cmd.slice(PREFIX.length);
    switch (command) {
      case "fetch":
        return this.fetch(command, args);
      case "fetch_send":
        return this.withExchange(args, (exchange) => exchange.head);
      case "fetch_read_body":
        return this.withExchange(args, (exchange) => this.readBody(exchange));
      case "fetch_cancel":
      case "fetch_cancel_body":
        return this.withExchange(args, (exchange, rid) => {
          this.cancel(rid, exchange);
          return Promise.resolve(null);
        });
      default:
        return Promise.reject(`Command ${cmd} not found`);
    }
  }

  close(): void {
    for (const [rid, exchange] of this.exchanges) this.cancel(rid, exchange);
  }

  private async fetch(command: string, args: Record<string, unknown>): Promise<number> {
    const url = String(args.url ?? "");
    const method = typeof args.method === "string" ? args.method : "GET";
    const body = typeof args.body === "string" ? Uint8Array.from(Buffer.from(args.body, "base64")) : undefined;
    if (body && (method === "GET" || method === "HEAD")) {
      throw invalidArgs(command, "body", `a ${method} request cannot have a body`);
    }
    if (!inScope(url)) throw refusal(url);
    const headers = Array.isArray(args.headers) ? (args.headers as [string, string][]) : [];
    const maxRedirections =
      typeof args.maxRedirections === "number" ? args.maxRedirections : DEFAULT_MAX_REDIRECTIONS;

    const rid = this.nextRid++;
    const transfer: Transfer = { controller: new AbortController(), body: null, cancelled: false };
    const head = this.follow(rid, transfer, { url, method, headers, body }, maxRedirections);
    // Failures reach whoever waits for the head; an unread one is no error.
    head.catch(() => undefined);
    this.exchanges.set(rid, Object.assign(transfer, { head }));
    return rid;
  }

  // Sends the request and follows redirects itself, so each target is
  // checked against the scope before it is reached.
  private async follow(
    rid: number,
    exchange: Transfer,
    first: { url: string; method: string; headers: [string, string][]; body: Uint8Array<ArrayBuffer> | undefined },
    maxRedirections: number,
  ): Promise<ResponseHead> {
    let { url, method, body } = first;
    for (let redirections = 0; ; redirections++) {
      let response: Response;
      try {
        response = await fetch(url, {
          method,
          headers: first.headers,
          body,
          redirect: "manual",
          signal: exchange.controller.signal,
        });
      } catch (error) {
        if (exchange.cancelled) throw CANCELLED;
        throw transferError(url, error);
      }
      const location = response.headers.get("location");
      if (REDIRECT_STATUSES.has(response.status) && location && maxRedirections > 0) {
        if (redirections >= maxRedirections) {
          await response.body?.cancel();
          throw transferError(url, new Error(`Maximum (${maxRedirections}) redirects followed`));
        }
        const target = new URL(location, url).href;
        await response.body?.cancel();
        if (!inScope(target)) throw refusal(target);
        if (response.status === 303 || ((response.status === 301 || response.status === 302) && method === "POST")) {
          method = "GET";
          body = undefined;
        }
        url = target;
        continue;
      }
      exchange.body = response.body?.getReader() ?? null;
      return { status: response.status, statusText: response.statusText, url, headers: headPairs(response.headers), rid };
    }
  }

  private async readBody(exchange: Exchange): Promise<{ data: string; done: boolean }> {
    await exchange.head;
    if (!exchange.body) return { data: "", done: true };
    try {
      const { value, done } = await exchange.body.read();
      return { data: value ? Buffer.from(value).toString("base64") : "", done };
    } catch (error) {
      if (exchange.cancelled) throw CANCELLED;
      throw transferError((await exchange.head).url, error);
    }
  }

  private cancel(rid: number, exchange: Exchange): void {
    exchange.cancelled = true;
    exchange.controller.abort();
    exchange.body?.cancel().catch(() => undefined);
    this.exchanges.delete(rid);
  }

  private withExchange<T>(args: Record<string, unknown>, answer: (exchange: Exchange, rid: number) => Promise<T>): Promise<T> {
    const rid = Number(args.rid);
    const exchange = this.exchanges.get(rid);
    if (!exchange) return Promise.reject(`no fetch request with id ${String(args.rid)}`);
    return answer(exchange, rid);
  }
}
