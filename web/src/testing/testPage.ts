// A test page: one device's copy of the front-end inside a test. Each page
// loads the front-end's modules into a module graph of its own (its own Vite
// module runner), so nothing held in module state — the database opening, the
// open documents, queues, tokens, the device id — is shared between two pages
// of one test. Its bridge, set into the page's own `lib/shellBridge.ts`
// before any other module runs, answers
//   - the database commands on a real SQLite file (the SQLite test transport),
//   - the HTTP plug-in through Node's fetch, 127.0.0.1 only,
//   - events sent with `emit`,
// and its web storage, set into its own `lib/webStorage.ts`, is in memory.
// The page is wired (`appWiring.ts`) as at the program's start.
// Libraries from node_modules are loaded once and shared, as in one program.
// Node only.

import react from "@vitejs/plugin-react";
// Node's own URL: under jsdom the global one is the document's, which
// fileURLToPath refuses.
import { fileURLToPath, URL as NodeUrl } from "node:url";
import { createServer, createServerModuleRunner, type Plugin, type ViteDevServer } from "vite";
import type * as AppWiringModule from "../appWiring";
import type * as ShellBridgeModule from "../lib/shellBridge";
import type { ShellBridge, ShellEvent } from "../lib/shellBridge";
import type * as WebStorageModule from "../lib/webStorage";
import { SqliteTransport, type SqliteTransportOptions } from "../store/testing/sqliteTransport";
import { LoopbackHttp } from "./loopbackHttp";
import { MemoryStorage } from "./memoryStorage";

const WEB_ROOT = fileURLToPath(new NodeUrl("../..", import.meta.url));

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface TestPageOptions extends SqliteTransportOptions {
  /** Answers to further native commands, by exact name; a thrown text is the command's error. */
  commands?: Record<string, CommandHandler>;
}

export interface TestPage {
  /** The page's database file and the record of its database calls. */
  readonly transport: SqliteTransport;
  /** The page's web storage. */
  readonly storage: { local: MemoryStorage; session: MemoryStorage };
  /**
   * Loads a module of `web/src` into this page, by its path there without
   * extension: `page.load<typeof import("../store/database")>("store/database")`.
   * Every load of one path in one page gives the same module.
   */
  load<T>(path: string): Promise<T>;
  /** Sends a native event to the page's listeners; resolves once they have run. */
  emit(event: string, payload: unknown): Promise<void>;
  /** Ends the page: open requests are cancelled and the database file is removed. */
  close(): Promise<void>;
}

// Style sheets mean nothing to a page without a document to lay out.
const skipStyleSheets: Plugin = {
  name: "test-page-skip-style-sheets",
  enforce: "pre",
  resolveId(source) {
    return source.endsWith(".css") ? "\0test-page-style-sheet" : null;
  },
  load(id) {
    return id === "\0test-page-style-sheet" ? "export {};" : null;
  },
};

// One module server for every page of the test file: it only transforms
// source files (each page evaluates them itself), and keeps no watcher,
// socket or port open, so the test process ends without closing it.
let moduleServer: Promise<ViteDevServer> | null = null;

function server(): Promise<ViteDevServer> {
  moduleServer ??= createServer({
    configFile: false,
    root: WEB_ROOT,
    logLevel: "error",
    appType: "custom",
    plugins: [react(), skipStyleSheets],
    server: { middlewareMode: true, hmr: false, ws: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
    ssr: { external: true },
  });
  return moduleServer;
}

class PageBridge implements ShellBridge {
  private readonly listeners = new Map<number, { event: string; handler: (event: ShellEvent) => void }>();
  private nextListener = 1;

  constructor(
    private readonly transport: SqliteTransport,
    private readonly http: LoopbackHttp,
    private readonly commands: Record<string, CommandHandler>,
  ) {}

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    if (this.http.handles(cmd)) return this.http.invoke(cmd, JSON.parse(JSON.stringify(args)) as Record<string, unknown>);
    const command = Object.hasOwn(this.commands, cmd) ? this.commands[cmd] : undefined;
    if (command) {
      // A later task, as across the real bridge.
      await new Promise((resolve) => setImmediate(resolve));
      return JSON.parse(JSON.stringify((await command(args)) ?? null));
    }
    return this.transport.invoke(cmd, args);
  };

  listen = async (event: string, handler: (event: ShellEvent) => void): Promise<() => void> => {
    const id = this.nextListener++;
    this.listeners.set(id, { event, handler });
    return () => {
      this.listeners.delete(id);
    };
  };

  async emit(event: string, payload: unknown): Promise<void> {
    await new Promise((resolve) => setImmediate(resolve));
    const delivered = JSON.parse(JSON.stringify(payload ?? null)) as unknown;
    for (const [id, listener] of [...this.listeners]) {
      if (listener.event !== event) continue;
      try {
        listener.handler(Object.freeze({ event, id, payload: delivered }));
      } catch (error) {
        // As the real bridge: one listener's fault does not stop the others.
        console.error(error);
      }
    }
  }
}

/**
 * Opens a page on a fresh database file (or `options.path`), with empty web
 * storage. Call `close` at the end of the test. Failures to load a module
 * reject `load` with the transform's or the module's own error.
 */
export async function openTestPage(options: TestPageOptions = {}): Promise<TestPage> {
  const runner = createServerModuleRunner((await server()).environments.ssr, { hmr: false });
  const transport = new SqliteTransport(options);
  const http = new LoopbackHttp();
  const bridge = new PageBridge(transport, http, options.commands ?? {});
  const storage = { local: new MemoryStorage(), session: new MemoryStorage() };
  const load = <T>(path: string) => runner.import(`/src/${path}`) as Promise<T>;

  // Both seams are set before any module that reads them runs; then the page
  // is wired as the program's start-up wires it.
  (await load<typeof ShellBridgeModule>("lib/shellBridge")).setShellBridge(bridge);
  (await load<typeof WebStorageModule>("lib/webStorage")).setWebStorage(storage);
  (await load<typeof AppWiringModule>("appWiring")).wireApp();

  return {
    transport,
    storage,
    load,
    emit: (event, payload) => bridge.emit(event, payload),
    close: async () => {
      http.close();
      await runner.close();
      transport.dispose();
    },
  };
}
