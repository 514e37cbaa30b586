// The event stream: server-sent events telling a signed-in device that the
// log has something new. It opens with the comment ": connected", sends
// ": ping" comments at the interval set, and after every committed request
// a data line {seq, crdtSeq} to each device whose visible entity or
// document sequence grew. It carries no events itself: the device pulls.

import { visibleMaxSeq } from "./entityLog.js";
import { visibleCrdtSeq } from "./documentLog.js";

export class EventStreams {
  constructor(state) {
    this.state = state;
    this.subscribers = new Set();
  }

  /** The route handler of GET /v3/sync/stream. */
  open(ctx, request, response, fault) {
    response.writeHead(200, { "Content-Type": "text/event-stream; charset=utf-8", "Cache-Control": "no-cache", Connection: "keep-alive" });
    response.flushHeaders();
    if (fault?.kind === "stream-end") {
      response.end();
      return;
    }
    if (fault?.kind === "stream-silent") {
      request.socket.setTimeout(0);
      return;
    }
    const subscriber = {
      userId: ctx.user.id,
      response,
      seq: visibleMaxSeq(this.state, ctx.user.id),
      crdtSeq: visibleCrdtSeq(this.state, ctx.user.id),
      pingTimer: null,
    };
    response.write(": connected\n\n");
    subscriber.pingTimer = setInterval(() => response.write(": ping\n\n"), this.state.settings.streamPingMs);
    this.subscribers.add(subscriber);
    const close = () => {
      clearInterval(subscriber.pingTimer);
      this.subscribers.delete(subscriber);
    };
    response.on("close", close);
    request.on("close", close);
  }

  /** Wakes the devices whose visible sequences grew; called after each commit. */
  changed() {
    for (const subscriber of this.subscribers) {
      const seq = visibleMaxSeq(this.state, subscriber.userId);
      const crdtSeq = visibleCrdtSeq(this.state, subscriber.userId);
      if (seq <= subscriber.seq && crdtSeq <= subscriber.crdtSeq) continue;
      subscriber.seq = Math.max(seq, subscriber.seq);
      subscriber.crdtSeq = Math.max(crdtSeq, subscriber.crdtSeq);
      subscriber.response.write(`data: ${JSON.stringify({ seq: subscriber.seq, crdtSeq: subscriber.crdtSeq })}\n\n`);
    }
  }

  closeAll() {
    for (const subscriber of this.subscribers) {
      clearInterval(subscriber.pingTimer);
      subscriber.response.end();
    }
    this.subscribers.clear();
  }
}
