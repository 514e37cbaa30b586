// Speed of the note database from the page, next to the bare message channel
// measured in the same run. Prints the figures and their ratios; the goals
// are a single call within 1.3x of the bare round trip and 100,000 rows
// within 1.5x of the bare transfer of the same bytes. Needs DISPLAY.
#include <cstdio>
#include <exception>

#include "program_session.h"

namespace {

// A filled table, a script run inside the page and a printed report make up the benchmark: main
// prepares the rows, passes the script its two counts and formats the object it hands back. The
// script ends in done either with figures or with an error object, which main turns into an
// exception. With 2000 calls in groups of 50 it records 40 means per kind, after 4 unrecorded
// groups each of the bare and select calls. Its median takes index floor(n / 2), the fifth of 9
// sorted runs. The filler name is 18 characters shorter than the answer, the length of the fixed
// text around it.
constexpr const char* kBenchScript = R"js(
(async () => {
  const post = window.webkit.messageHandlers.__shell.postMessage.bind(window.webkit.messageHandlers.__shell);
  const invoke = window.__shell.invoke;
  const median = (times) => times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)];
  const time = async (fn) => {
    const start = performance.now();
    await fn();
    return performance.now() - start;
  };
  const calls = arguments[0];
  const bulkRuns = arguments[1];
  const bare = () => post("{}");
  const selectOne = () => invoke("db_exec", { mode: "query", sql: "select 1" });
  const platform = () => invoke("app_platform");

  // The page's clock is too coarse for one short call: calls go in groups,
  // each figure is the median of its groups' per-call means, and the kinds
  // take turns so that they share the machine's load alike.
  const group = 50;
  const means = { bare: [], selectOne: [], platform: [] };
  const groups = async (fn) => (await time(async () => { for (let i = 0; i < group; i++) await fn(); })) / group;
  for (let g = 0; g < 4; g++) { await groups(bare); await groups(selectOne); }
  for (let g = 0; g < calls / group; g++) {
    means.bare.push(await groups(bare));
    means.selectOne.push(await groups(selectOne));
    means.platform.push(await groups(platform));
  }

  // The bare transfer of as many bytes from native code to the page: a name
  // that the channel sends back in its not-found answer, less the cost of
  // sending the same message up alone (refused at once for its missing key).
  const all = { mode: "query", sql: "SELECT * FROM bench_rows" };
  const answerText = JSON.stringify(await invoke("db_exec", all));
  const answerBytes = new TextEncoder().encode(answerText).length;
  const name = "x".repeat(answerBytes - "Command  not found".length);
  const bulk = { rows: [], transfer: [], parse: [] };
  let rowCount = 0;
  for (let r = 0; r < bulkRuns; r++) {
    bulk.rows.push(await time(async () => { rowCount = (await invoke("db_exec", all)).rows.length; }));
    const upAndDown = await time(() => invoke(name).catch(() => {}));
    const upOnly = await time(() => post(JSON.stringify({ cmd: name, args: {} })));
    bulk.transfer.push(upAndDown - upOnly);
    bulk.parse.push(await time(async () => JSON.parse(answerText)));
  }

  return {
    bareRoundTrip: median(means.bare), selectOne: median(means.selectOne), platform: median(means.platform),
    rows: median(bulk.rows), transfer: median(bulk.transfer), parse: median(bulk.parse), rowCount, answerBytes,
  };
})().then(done, (error) => done({ error: String(error) }));
)js";

}  // namespace

int main() {
  try {
    auto program = e2e::ProgramSession::start();
    if (!program->invoke("db_open").contains("ok")) throw std::runtime_error("db_open failed");
    // Both statements go in one batch. The recursion stops once i reaches 100000, so ids run from
    // 1 to 100000, and the six-digit padding gives every title and body the same length whatever
    // its id.
    const e2e::Json filled = program->invoke(
        "db_exec",
        {{"mode", "batch"},
         {"sql",
          "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL, created_at INTEGER);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
          " INSERT INTO bench_rows SELECT i, printf('Note title %06d', i),"
          " printf('Body of note %06d text', i), i * 0.37, 1700000000000 + i FROM n;"}});
    if (!filled.contains("ok")) throw std::runtime_error("filling the table failed: " + filled.dump());

    // The script sees these as arguments[0] and arguments[1]. The report below spells out 2000 and
    // 9 as plain text, so a change here must be made there too.
    const e2e::Json r = program->execute_async(kBenchScript, e2e::Json::array({2000, 9}));
    if (r.contains("error")) throw std::runtime_error(r["error"].get<std::string>());
    const double bare = r["bareRoundTrip"];
    const double select_one = r["selectOne"];
    const double rows = r["rows"];
    const double transfer = r["transfer"];

    std::printf("single call (2000 calls of each kind: median of per-call means of groups of 50)\n");
    std::printf("  bare message round trip        %8.3f ms\n", bare);
    std::printf("  app_platform through the shell %8.3f ms\n", r["platform"].get<double>());
    // The ratio divides two medians of the same run: 0.50 ms against a bare 0.40 ms prints 1.25,
    // which is within the goal.
    std::printf("  db_exec query \"select 1\"       %8.3f ms   ratio %.2f (goal <= 1.30)\n", select_one,
                select_one / bare);
    std::printf("bulk read (median of 9): %d rows, %.1f MB of JSON\n", r["rowCount"].get<int>(),
                r["answerBytes"].get<double>() / 1e6);
    std::printf("  bare transfer native to page   %8.1f ms\n", transfer);
    std::printf("  JSON.parse of the answer       %8.1f ms   (in the page, for reference)\n", r["parse"].get<double>());
    // The divisor is itself a difference, the trip up and down less the trip up alone, so noise in
    // either timing moves this ratio.
    std::printf("  db_exec query of all rows      %8.1f ms   ratio %.2f (goal <= 1.50)\n", rows, rows / transfer);
    // The goals are printed, not enforced: a run that misses them still ends with 0.
    return 0;
  } catch (const std::exception& error) {
    // Failed commands, an error reported by the script and JSON values of the wrong type all
    // arrive here as exceptions and end the run with 1.
    std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    return 1;
  }
}
