// Benchmark of a first sync in the real program (not a test), against the
// test sync server holding an account of 1,000 notes with 100,000 messages:
//   (a) from the click on "登录" until every note is in `chats`, once by the
//       entity pull from cursor 0 and once by bootstrap (the log compacted,
//       so the pull answers CURSOR_EXPIRED); target <= 2x the raw transfer;
//   (b) every note's document fetched and stored by opening the note, one
//       after another; target <= 2x (raw transfer + Yjs's own apply).
// The raw transfer is the same requests made by the page through the same
// HTTP transport, bodies dropped, in the same run: for (a), every request the
// program made in the timed interval, replayed in order from the server's
// log; for (b), every request of the openings as the test server logged it.
// Yjs's apply of the same documents is timed in the program's web view (the
// target's figure: the same engine) and, for comparison, in Node.
#include <chrono>
#include <filesystem>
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
constexpr char kWarmUpUser[] = "warm_up_user";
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
  const get = async (path, keep) => {
    const rid = await window.__shell.invoke("plugin:http|fetch", { url: base + path, method: "GET", headers, body: null, connectTimeout: null, maxRedirections: null });
    const head = await window.__shell.invoke("plugin:http|fetch_send", { rid });
    if (head.status !== 200) throw new Error(path + " answered " + head.status);
    let text = "";
    for (;;) {
      const piece = await window.__shell.invoke("plugin:http|fetch_read_body", { rid });
      if (keep && piece.data) text += atob(piece.data);
      if (piece.done) return text;
    }
  };
)js";

// Raw: logged requests of the program, in the order the server received
// them, through the same transport, bodies sent as logged and answers
// dropped (a request may be answered otherwise the second time, e.g. a
// member list asked for before the push made the workspace). The event
// stream is opened and left running beside the rest, as the program does.
// `arguments`: base address, access token, the logged requests.
constexpr char kReplayRequests[] = R"js(
  const [base, token, requests] = arguments;
  const invoke = window.__shell.invoke;
  const streams = [];
  const started = performance.now();
  for (const request of requests) {
    const headers = [];
    if (request.authorized) headers.push(["Authorization", "Bearer " + token]);
    if (request.protocol) headers.push(["X-Sync-Protocol", request.protocol]);
    if (request.deviceId) headers.push(["X-Device-Id", request.deviceId]);
    if (request.contentType) headers.push(["Content-Type", request.contentType]);
    const stream = request.path === "/v3/sync/stream";
    if (stream) headers.push(["Accept", "text/event-stream"]);
    const rid = await invoke("plugin:http|fetch", {
      url: base + request.path + request.query, method: request.method, headers,
      body: request.bodyBase64 || null, connectTimeout: null, maxRedirections: null,
    });
    await invoke("plugin:http|fetch_send", { rid });
    if (stream) {
      streams.push(rid);
      continue;
    }
    while (!(await invoke("plugin:http|fetch_read_body", { rid })).done);
  }
  const ms = performance.now() - started;
  for (const rid of streams) await invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
  return ms;
)js";

// (a), the program: installed before the click. The click on the button
// about to be clicked stamps the page's clock; a 2 ms poll of `chats` in the
// page stamps the moment every note is there, so WebDriver's round trips
// are in neither figure. The poll shares the page's connection, which sees
// a transaction's rows before its commit: once the count is reached,
// setting `synchronous` to the level it has (refused inside a transaction,
// else a no-op) tells whether they are committed.
// `arguments`: workspace id, number of notes.
constexpr char kTimeSignIn[] = R"js(
  const [workspaceId, notes] = arguments;
  const invoke = window.__shell.invoke;
  window.__signIn = null;
  const level = (await invoke("db_exec", { mode: "query", sql: "PRAGMA synchronous" })).rows[0].synchronous;
  const committed = () => invoke("db_exec", { mode: "batch", sql: "PRAGMA synchronous = " + Number(level) })
    .then(() => true, (error) => { if (/inside a transaction/i.test(String(error))) return false; throw error; });
  const listener = (event) => {
    if (!event.target.closest?.("[data-e2e-click]")) return;
    window.removeEventListener("click", listener, true);
    const started = performance.now(), startedAt = Date.now();
    const poll = async () => {
      const answer = await invoke("db_exec", { mode: "query", sql: "SELECT COUNT(*) AS n FROM chats WHERE workspaceId = ?", params: [workspaceId] });
      if (answer.rows[0].n >= notes && (await committed())) {
        window.__signIn = { ms: performance.now() - started, startedAt, endedAt: Date.now() };
      } else {
        setTimeout(() => poll().catch((error) => { window.__signIn = { error: String(error) }; }), 2);
      }
    };
    poll().catch((error) => { window.__signIn = { error: String(error) }; });
  };
  window.addEventListener("click", listener, true);
  return true;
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
  Json requests;  // what the program asked of the server meanwhile
};

// Under Xvfb the page paints through Mesa's software renderer, which
// compiles the shaders of each new kind of drawing when it is first drawn:
// a second or more in which the page stands still, inside whichever timed
// run first shows the sign-in dialog closing and its toast. A desktop's
// graphics driver keeps compiled shaders from one start to the next, so the
// bench's programs share one shader cache, filled by an untimed sign-in of
// an account of its own.
std::unique_ptr<e2e::ProgramSession> program_at_sign_in(e2e::SyncServer& server, const std::string& user,
                                                         const std::filesystem::path& shader_cache) {
  e2e::ProgramSession::Options options;
  options.home = e2e::home_with_window(1280, 860);
  options.env["TARNWICK_API_BASE_URL"] = server.base_url();
  options.env["MESA_SHADER_CACHE_DIR"] = shader_cache.string();
  auto program = e2e::ProgramSession::start(options);
  program->wait_for("!!document.querySelector('[data-testid=home-page]')", 60s);
  program->wait_until_settled();
  program->click(program->find("[data-testid=account-row]"));
  program->send_keys(program->wait_for_selector("input[name=username]"), user);
  program->send_keys(program->find("input[name=password]"), kPassword);
  return program;
}

void warm_up_painting(e2e::SyncServer& server, const std::filesystem::path& shader_cache) {
  server.control("POST", "/users", {{"username", kWarmUpUser}, {"password", kPassword}});
  run_node_script("seedAccount.ts", {server.base_url(), kWarmUpUser, "100", "1"});  // lists longer than the window
  auto program = program_at_sign_in(server, kWarmUpUser, shader_cache);
  e2e::click_button(*program, "[role=dialog]", "登录");
  program->wait_for("!document.querySelector('[role=dialog]') && !!document.querySelector('[role=status]')", 60s);
  std::this_thread::sleep_for(2s);  // the toast's entrance and the lists drawn again
}

// A new program signed in through the dialog; timed in the page from the
// click on "登录" until every seeded note is in `chats`.
FirstSync sign_in_and_wait(e2e::SyncServer& server, const std::string& workspace_id, const std::filesystem::path& shader_cache) {
  FirstSync run{program_at_sign_in(server, kUser, shader_cache)};
  auto& program = *run.program;
  const Json logged = server.control("GET", "/requests")["requests"];
  const long since = logged.empty() ? 0 : logged.back()["seq"].get<long>();
  const Json armed = run_async(program, kTimeSignIn, Json::array({workspace_id, kNotes}));
  if (armed != true) throw std::runtime_error("arming the sign-in timer failed: " + armed.dump());
  e2e::click_button(program, "[role=dialog]", "登录");
  program.wait_for("window.__signIn !== null", 600s);
  const Json timed = program.execute("return window.__signIn;");
  if (!timed.contains("ms")) throw std::runtime_error("timing the sign-in failed: " + timed.dump());
  run.sign_in_ms = timed["ms"].get<double>();
  run.requests = Json::array();
  const Json requests = server.control("GET", "/requests?since=" + std::to_string(since))["requests"];
  for (const Json& request : requests) {
    if (request["at"].get<double>() > timed["endedAt"].get<double>()) break;
    if (request["host"] != "api") throw std::runtime_error("a request outside the API: " + request.dump());
    run.requests.push_back(request);
  }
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
  test_support::TempDir shader_cache;
  warm_up_painting(*server, shader_cache.path());
  server->control("PUT", "/settings", {{"logRequestBodies", 1}});
  for (const bool by_bootstrap : {false, true}) {
    if (by_bootstrap) server->control("POST", "/compact", Json::object());
    FirstSync run = sign_in_and_wait(*server, workspace_id, shader_cache.path());
    const double raw_ms = as_ms(run_async(*run.program, kReplayRequests, Json::array({server->base_url(), token, run.requests})));
    std::string asked;
    for (const Json& request : run.requests) asked += " " + request["method"].get<std::string>() + " " + request["path"].get<std::string>();
    std::printf("(a) sign-in until all %d notes are in chats, %s: %.0f ms; raw transfer of the same %zu requests %.0f ms; %.2fx (target <= 2x)\n   requests:%s\n",
                kNotes, by_bootstrap ? "by bootstrap (CURSOR_EXPIRED)" : "by pull from cursor 0", run.sign_in_ms, run.requests.size(), raw_ms,
                run.sign_in_ms / raw_ms, asked.c_str());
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
      requests.push_back(entry);
      by_kind[entry["method"].get<std::string>() + " " + path.substr(path.rfind('/') + 1)] += 1;
    }
    std::string kinds;
    for (const auto& [kind, count] : by_kind) kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    const double raw_docs_ms = as_ms(run_async(program, kReplayRequests, Json::array({server->base_url(), token, requests})));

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
