// The page side of the command channel, injected into the top frame only,
// before any page script. The invoke key is substituted at injection and kept
// in this closure: it is the only proof that a message comes from the
// application's own top frame, so it is never written into the DOM.
(() => {
  "use strict";
  const KEY = "__SHELL_INVOKE_KEY__";
  const handler = window.webkit?.messageHandlers?.__shell;
  if (!handler || window.__shell) return;

  // Taken now, so page scripts that replace them later cannot see the key.
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;

  async function send(message) {
    const envelope = parse(await post(stringify(message)));
    if ("err" in envelope) throw envelope.err;
    return envelope.ok;
  }

  function invoke(cmd, args = {}) {
    return send({ key: KEY, cmd: String(cmd), args });
  }

  // Events travel as answers to one waiting poll, re-armed after each batch:
  // pushing strings into the page would keep them in the engine for good.
  const handlers = new Map(); // handler id -> { event, fn }
  let nextHandlerId = 1;
  let polling = false;

  async function poll() {
    while (handlers.size > 0) {
      let batch;
      try {
        batch = await send({ key: KEY, poll: true });
      } catch (error) {
        console.error("[shell] event poll failed", error);
        polling = false;
        return;
      }
      for (const event of batch) {
        for (const [id, entry] of handlers) {
          if (entry.event !== event.event) continue;
          try {
            entry.fn(freeze({ event: event.event, id, payload: event.payload }));
          } catch (error) {
            console.error(error);
          }
        }
      }
    }
    polling = false;
  }

  async function listen(event, fn) {
    const id = nextHandlerId++;
    handlers.set(id, { event: String(event), fn });
    await invoke("plugin:event|listen", { event: String(event), handler: id });
    if (!polling) {
      polling = true;
      poll();
    }
    return () => {
      if (!handlers.delete(id)) return;
      invoke("plugin:event|unlisten", { event: String(event), eventId: id }).catch(() => {});
    };
  }

  Object.defineProperty(window, "__shell", {
    value: freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
