// Benchmark of the note database from the page (not a test), each figure
// next to the bare WebKitGTK floor measured in the same run:
//   - round trip of db_exec query "select 1" over 2,000 sequential calls,
//     against a bare script-message round trip (target <= 1.3x);
//   - reading 100,000 rows of five columns (about 11 MB of JSON), against
//     the bare transfer and parse of a JSON text of the same size (target
//     <= 1.5x).
// The program and the floor run side by side and take turns, so that both
// see the machine's load alike.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "program_session.h"

namespace {

using e2e::Json;

constexpr int kCalls = 2000;
constexpr int kGroup = 50;  // calls timed together: the page's clock is coarse
constexpr int kBulkRuns = 9;

constexpr const char* kFillTable =
    "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL, created_at INTEGER);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
    " INSERT INTO bench_rows SELECT i, printf('Note title %06d', i), printf('Body of note %06d text', i),"
    " i * 0.37, 1700000000000 + i FROM n;";

// The per-call mean of `count` sequential awaits of `send` (a page
// expression giving a promise).
double group_ms(e2e::ProgramSession& session, const std::string& send, int count) {
  return session
      .execute_async("(async () => { const start = performance.now();"
                     " for (let i = 0; i < arguments[0]; i++) await " + send + ";"
                     " done((performance.now() - start) / arguments[0]); })()"
                     ".catch((error) => done({ error: String(error) }));",
                     Json::array({count}))
      .get<double>();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  try {
    auto program = e2e::ProgramSession::start();
    if (!program->invoke("db_open").contains("ok")) throw std::runtime_error("db_open failed");
    const Json filled = program->invoke("db_exec", {{"mode", "batch"}, {"sql", kFillTable}});
    if (!filled.contains("ok")) throw std::runtime_error("filling the table failed: " + filled.dump());
    const Json size = program->execute_async(R"js(
      window.__shell.invoke("db_exec", { mode: "query", sql: "SELECT * FROM bench_rows" })
        .then((answer) => done({ rows: answer.rows.length,
                                 bytes: new TextEncoder().encode(JSON.stringify(answer)).length }));
    )js");
    const long answer_bytes = size["bytes"];

    e2e::ProgramSession::Options floor_options;
    floor_options.binary = e2e::bare_webview_binary();
    floor_options.args = {"--payload-bytes=" + std::to_string(answer_bytes)};
    auto floor = e2e::ProgramSession::start(floor_options);

    const std::string select_one =
        "window.__shell.invoke('db_exec', { mode: 'query', sql: 'select 1' })";
    const std::string ping =
        "window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ cmd: 'ping' })).then(JSON.parse)";
    const std::string all_rows =
        "window.__shell.invoke('db_exec', { mode: 'query', sql: 'SELECT * FROM bench_rows' })";
    const std::string payload =
        "window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ cmd: 'payload' })).then(JSON.parse)";

    group_ms(*program, select_one, 200);
    group_ms(*floor, ping, 200);
    std::vector<double> db_calls, bare_calls, db_bulk, bare_bulk;
    for (int g = 0; g < kCalls / kGroup; ++g) {
      db_calls.push_back(group_ms(*program, select_one, kGroup));
      bare_calls.push_back(group_ms(*floor, ping, kGroup));
    }
    for (int r = 0; r < kBulkRuns; ++r) {
      db_bulk.push_back(group_ms(*program, all_rows, 1));
      bare_bulk.push_back(group_ms(*floor, payload, 1));
    }

    const double call = median(db_calls), bare_call = median(bare_calls);
    const double bulk = median(db_bulk), bare_transfer = median(bare_bulk);
    std::printf("db_exec \"select 1\" round trip (%d calls, median of per-call means of groups of %d): "
                "%.3f ms, bare WebKitGTK %.3f ms, ratio %.2f (target <= 1.30)\n",
                kCalls, kGroup, call, bare_call, call / bare_call);
    std::printf("db_exec query of %d rows, %.1f MB of JSON (median of %d): %.1f ms, "
                "bare transfer and parse of as many bytes %.1f ms, ratio %.2f (target <= 1.50)\n",
                size["rows"].get<int>(), answer_bytes / 1e6, kBulkRuns, bulk, bare_transfer, bulk / bare_transfer);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "db_bridge_bench failed: %s\n", error.what());
    return 1;
  }
}
