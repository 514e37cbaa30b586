// Benchmark of a first sync in the real program (not a test), against the
// test sync server holding an account of 1,000 notes with 100,000 messages:
//   (a) from the click on "登录" until every note is in `chats`, once by the
//       entity pull from cursor 0 and once by bootstrap (the log compacted,
//       so the pull answers CURSOR_EXPIRED); target <= 2x the raw transfer;
//   (b) every note's document fetched and stored by opening the note, one
//       after another; target <= 2x (raw transfer + Yjs's own apply).
// The raw transfer is the same requests made by the page through the same
// HTTP transport, bodies dropped, in the same run; for (b), every request of
// the openings as the test server logged it. Yjs's apply of the same
// documents is timed in the program's web view (the target's figure: the
// same engine) and, for comparison, in Node.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <fstream>
#include <string>
#include <thread>

#include "program_session.h"
#include "sync_server.h"
#include "test_support/program_run.h"
#include "test_support/temp_dir.h"

namespace {

using e2e::Json;
using namespace std::chrono_literals;

constexpr int kNotes = 1000;
constexpr int kMessagesPerNote = 100;
constexpr int kNotesPerScript = 20;  // notes opened per page script, well inside WebDriver's 60 s script limit
constexpr char kUser[] = "bench_user";
constexpr char kPassword[] = "password-1234";

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

Json query(e2e::ProgramSession& program, const std::string& sql, Json params = Json::array()) {
  const Json answer = program.invoke("db_exec", {{"mode", "query"}, {"sql", sql}, {"params", std::move(params)}});
  if (!answer.contains("ok")) throw std::runtime_error("query failed: " + answer.dump());
  return answer["ok"]["rows"];
}

// `node bench/run.js <script> args…` in web/; its last output line as JSON.
Json run_node_script(const std::string& script, std::vector<std::string> args) {
  args.insert(args.begin(), {std::string(TARNWICK_WEB_DIR) + "/bench/run.js", std::string(TARNWICK_WEB_DIR) + "/bench/" + script});
  const std::map<std::string, std::string> env{{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
  const auto run = test_support::run_program(TARNWICK_NODE_BINARY, args, env, test_support::Input::kNothing, {}, 15min);
  if (run.exit_code != 0) throw std::runtime_error(script + " failed: " + run.out + run.err);
  const auto end = run.out.find_last_not_of('\n');
  const auto start = run.out.rfind('\n', end);
  return Json::parse(run.out.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1)));
}

// The page's own HTTP transport, bodies read and dropped. `arguments`:
// base address, access token, device id, then the script's own.
constexpr char kRawTransport[] = R"js(
  const [base, token, deviceId] = arguments;
  const headers = [["Authorization", "Bearer " + token], ["X-Sync-Protocol", "3"], ["X-Device-Id", deviceId]];
  // Answers the body's text as latin-1 only when `keep`, for the few fields a next request needs.
  const send = async (method, path, body, keep) => {
    const rid = await window.__shell.invoke("plugin:http|fetch", {
      url: base + path, method, headers: body === null ? headers : [...headers, ["Content-Type", "application/json"]],
      body: body === null ? null : btoa(body), connectTimeout: null, maxRedirections: null,
    });
    const head = await window.__shell.invoke("plugin:http|fetch_send", { rid });
    if (head.status !== 200) throw new Error(path + " answered " + head.status);
    let text = "";
    for (;;) {
      const piece = await window.__shell.invoke("plugin:http|fetch_read_body", { rid });
      if (keep && piece.data) text += atob(piece.data);
      if (piece.done) return text;
    }
  };
  const get = (path, keep) => send("GET", path, null, keep);
)js";

// (a), raw: the pull pages from cursor 0, or the bootstrap of the workspace.
constexpr char kRawFirstSync[] = R"js(
  const workspaceId = arguments[3], byBootstrap = arguments[4];
  const started = performance.now();
  if (byBootstrap) {
    await get("/v3/workspaces/" + workspaceId + "/bootstrap", false);
  } else {
    for (let cursor = 0; ;) {
      const page = await get("/v3/sync/pull?cursor=" + cursor + "&limit=200", true);
      cursor = Number(/"nextCursor":(\d+)/.exec(page)[1]);
      if (!/"hasMore":true/.test(page)) break;
    }
  }
  return performance.now() - started;
)js";

// (b), raw: the openings' requests [method, path and query] in their order.
// An upload is sent again as an empty update under one id of its own, which
// the server answers like the first.
constexpr char kRawDocuments[] = R"js(
  const requests = arguments[3];
  const upload = JSON.stringify({ schemaVersion: 6, updates: [{ updateId: "bench-replayed-upload", data: "AAA=" }] });
  const started = performance.now();
  for (const [method, path] of requests) await send(method, path, method === "GET" ? null : upload, false);
  return performance.now() - started;
)js";

// (b), Yjs's own apply in the web view: on the benchmark's page of the test
// build, every note's snapshot and the updates after it are fetched, then
// applied to a fresh document each; only the applying is timed.
constexpr char kPageApply[] = R"js(
  const ids = arguments[3];
  const lists = [];
  for (const id of ids) {
    const snapshot = JSON.parse(await get("/v3/crdt/" + id + "/snapshot?schemaVersion=6", true));
    const updates = JSON.parse(await get("/v3/crdt/" + id + "/updates?after=" + (snapshot.seq ?? 0) + "&limit=200&schemaVersion=6", true));
    lists.push([snapshot.snapshot, ...updates.updates.map((update) => update.data)].filter(Boolean));
  }
  return window.__yjsApply(lists);
)js";

// (b), the program: opens each note and waits until its document is stored
// with the server's sequence.
constexpr char kOpenNotes[] = R"js(
  const ids = arguments[0];
  const started = performance.now();
  for (const id of ids) {
    location.hash = "#/chat/" + id;
    for (;;) {
      const answer = await window.__shell.invoke("db_exec", { mode: "query", sql: "SELECT lastSeq FROM crdt_docs WHERE chatId = ?", params: [id] });
      if (answer.rows[0]?.lastSeq > 0) break;
      await new Promise((resolve) => setTimeout(resolve, 2));
    }
  }
  return performance.now() - started;
)js";

Json run_async(e2e::ProgramSession& program, const std::string& body, const Json& args) {
  return program.execute_async("(async () => {" + body + "})().then(done, (error) => done({ error: String(error) }));", args);
}

double as_ms(const Json& value) {
  if (!value.is_number()) throw std::runtime_error("page script failed: " + value.dump());
  return value.get<double>();
}

struct FirstSync {
  std::unique_ptr<e2e::ProgramSession> program;
  double sign_in_ms = 0;
};

// A new program signed in through the dialog; timed from the click on "登录"
// until every seeded note is in `chats`.
FirstSync sign_in_and_wait(e2e::SyncServer& server, const std::string& workspace_id) {
  e2e::ProgramSession::Options options;
  options.home = e2e::home_with_window(1280, 860);
  options.env["TARNWICK_API_BASE_URL"] = server.base_url();
  FirstSync run{e2e::ProgramSession::start(options)};
  auto& program = *run.program;
  program.wait_for("!!document.querySelector('[data-testid=home-page]')", 60s);
  program.wait_until_settled();
  program.click(program.find("[data-testid=account-row]"));
  program.send_keys(program.wait_for_selector("input[name=username]"), kUser);
  program.send_keys(program.find("input[name=password]"), kPassword);
  const auto started = std::chrono::steady_clock::now();
  e2e::click_button(program, "[role=dialog]", "登录");
  for (;;) {
    const Json rows = query(program, "SELECT COUNT(*) AS n FROM chats WHERE workspaceId = ?", Json::array({workspace_id}));
    if (rows[0]["n"].get<int>() >= kNotes) break;
    if (elapsed_ms(started) > 600'000) throw std::runtime_error("the notes did not all arrive within 10 minutes");
    std::this_thread::sleep_for(10ms);
  }
  run.sign_in_ms = elapsed_ms(started);
  return run;
}

Json raw_args(e2e::SyncServer& server, const std::string& token, e2e::ProgramSession& program) {
  return Json::array({server.base_url(), token, program.execute("return localStorage.getItem('tarnwick.device_id');")});
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  auto server = e2e::SyncServer::start();
  server->control("POST", "/users", {{"username", kUser}, {"password", kPassword}});
  const auto seed_started = std::chrono::steady_clock::now();
  const Json seeded = run_node_script(
      "seedAccount.ts", {server->base_url(), kUser, std::to_string(kNotes), std::to_string(kMessagesPerNote)});
  const std::string workspace_id = seeded["workspaceId"];
  std::printf("seeded %d notes, %d messages: %.0f ms\n", kNotes, kNotes * kMessagesPerNote, elapsed_ms(seed_started));
  const std::string token = server->control("POST", std::string("/users/") + kUser + "/tokens")["accessToken"];

  // (a) by the pull from cursor 0, then by bootstrap once the log is compacted.
  for (const bool by_bootstrap : {false, true}) {
    if (by_bootstrap) server->control("POST", "/compact", Json::object());
    FirstSync run = sign_in_and_wait(*server, workspace_id);
    Json args = raw_args(*server, token, *run.program);
    args.push_back(workspace_id);
    args.push_back(by_bootstrap);
    const double raw_ms = as_ms(run_async(*run.program, std::string(kRawTransport) + kRawFirstSync, args));
    std::printf("(a) sign-in until all %d notes are in chats, %s: %.0f ms; raw transfer %.0f ms; %.2fx (target <= 2x)\n", kNotes,
                by_bootstrap ? "by bootstrap (CURSOR_EXPIRED)" : "by pull from cursor 0", run.sign_in_ms, raw_ms,
                run.sign_in_ms / raw_ms);
    if (by_bootstrap) continue;

    // (b) every note opened, on the program that pulled them.
    auto& program = *run.program;
    const Json rows = query(program, "SELECT id FROM chats WHERE workspaceId = ? ORDER BY id", Json::array({workspace_id}));
    Json ids = Json::array();
    for (const auto& row : rows) ids.push_back(row["id"]);
    server->control("DELETE", "/requests");
    double open_ms = 0;
    for (std::size_t start = 0; start < ids.size(); start += kNotesPerScript) {
      Json part(ids.begin() + static_cast<long>(start), ids.begin() + static_cast<long>(std::min(ids.size(), start + kNotesPerScript)));
      open_ms += as_ms(run_async(program, kOpenNotes, Json::array({part})));
    }
    Json requests = Json::array();
    std::map<std::string, int> by_kind;
    const Json log = server->control("GET", "/requests");
    for (const auto& entry : log["requests"]) {
      const std::string path = entry["path"];
      if (entry["host"] != "api" || !path.starts_with("/v3/crdt/")) continue;
      requests.push_back(Json::array({entry["method"], path + entry["query"].get<std::string>()}));
      by_kind[entry["method"].get<std::string>() + " " + path.substr(path.rfind('/') + 1)] += 1;
    }
    std::string kinds;
    for (const auto& [kind, count] : by_kind) kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    Json raw = raw_args(*server, token, program);
    raw.push_back(requests);
    const double raw_docs_ms = as_ms(run_async(program, std::string(kRawTransport) + kRawDocuments, raw));

    program.execute("location.href = new URL('/e2e-pages/yjs-apply.html', location.href).href;");
    program.wait_for("location.pathname.endsWith('/e2e-pages/yjs-apply.html') && !!window.__yjsApply", 60s);
    Json apply_args = raw_args(*server, token, program);
    apply_args.push_back(ids);
    const double page_apply_ms = as_ms(run_async(program, std::string(kRawTransport) + kPageApply, apply_args));
    test_support::TempDir folder;
    const auto ids_file = folder.path() / "note-ids.json";
    std::ofstream(ids_file) << ids.dump();
    const double node_apply_ms = run_node_script("yjsApply.ts", {server->base_url(), token, ids_file.string()})["applyMs"];
    std::printf(
        "(b) every note's document fetched and stored by opening it: %.0f ms; raw transfer %.0f ms (%s) + Yjs apply %.0f ms in the "
        "web view (%.0f ms in Node); %.2fx (target <= 2x)\n",
        open_ms, raw_docs_ms, kinds.c_str(), page_apply_ms, node_apply_ms, open_ms / (raw_docs_ms + page_apply_ms));
  }
}
