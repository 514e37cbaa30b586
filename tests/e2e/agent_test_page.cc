/*
 * Scripts the page's side of the agent channel: one injected script keeps its mode and its record
 * of requests in window globals, which later scripts can read or change, and the C++ side waits
 * until the listener is registered.
 */
#include "agent_test_page.h"

#include <stdexcept>

namespace e2e {

// Loading a new document discards the listener and both globals, so install again after a reload.
void install_agent_test_page(ProgramSession& program, const std::string& mode) {
  // Requests are recorded before the mode is checked, so "silent" still records them. Spreading
  // the text counts code points: "a😀" gives 2, where its length is 3.
  const Json installed = program.execute_async(R"js(
    window.__agentSeen = [];
    window.__agentMode = arguments[0];
    const answerFor = (request) => {
      switch (request.cmd) {
        case "status":
          return { ok: true, data: { app: "Tarnwick", version: "1.2.55", platform: "desktop", authenticated: false,
                                     workspace: { name: "个人空间", kind: "personal" }, workspaces: [{ id: "w1" }] } };
        case "search":
          return { ok: true, data: { hits: [{ blockId: "b1", noteId: "n1", text: request.args.query }] } };
        case "read":
          return { ok: false, error: { code: "NOTE_NOT_FOUND", message: "找不到笔记 " + request.args.noteId } };
        case "append":
          return { ok: true, data: { blockId: "b-new", chars: [...request.args.text].length } };
        default:
          return { ok: false, error: { code: "UNKNOWN_COMMAND", message: request.cmd } };
      }
    };
    window.__shell.listen("agent:request", (event) => {
      const request = event.payload;
      window.__agentSeen.push(request);
      if (window.__agentMode === "silent") return;
      window.__shell.invoke("agent_reply", { id: request.id, ...answerFor(request) });
    }).then(() => done(true), (error) => done(String(error)));
  )js",
                                               Json::array({mode}));
  // A rejected listen arrives here as its error text, not true.
  if (installed != true) throw std::runtime_error("agent test page: " + installed.dump());
}

}  // namespace e2e
