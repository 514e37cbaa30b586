// Benchmark of the page's local store in the real program (not a test):
//   - time to "ready" (the start-up load settled) on a new, empty data
//     folder: open, migrate to the current schema and seed;
//   - the same on a database of 100,000 blocks in 1,000 notes (target:
//     ready within 300 ms of the entry script);
//   - the newest page (50 blocks) of a 10,000-block note, read with the
//     message listing's query through the page bridge (target < 20 ms).
//     The page's clock is coarse, so the mean of many reads is reported.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/sqlite3_cli.h"

namespace {

// Milliseconds from navigation start and from the entry script (the
// document turning interactive, when module scripts run) to "ready".
constexpr const char* kReadyTimes = R"js(
  const readyAt = Number(localStorage.getItem('tarnwick:ready-at'));
  const navigation = performance.getEntriesByType('navigation')[0];
  const sinceNavigation = readyAt - performance.timeOrigin;
  return { sinceNavigation, sinceEntryScript: sinceNavigation - (navigation ? navigation.domInteractive : 0) };
)js";

constexpr const char* kStartupSettled =
    "Number(localStorage.getItem('tarnwick:ready-at')) >= performance.timeOrigin";

// The listing query of the store's message page, newest 50 of the note.
constexpr const char* kNewestPage = R"js(
  (async () => {
    const sql = `SELECT * FROM (SELECT * FROM block_index WHERE chatId = ? AND deletedAt IS NULL
          ORDER BY timestamp DESC, id DESC LIMIT ? OFFSET ?)
        ORDER BY timestamp ASC, id ASC`;
    const read = () => window.__shell.invoke('db_exec', { mode: 'query', sql, params: ['bench-note-0', 50, 0] });
    const first = await read();
    const start = performance.now();
    for (let i = 0; i < arguments[0]; i++) await read();
    done({ rows: first.rows.length, meanMs: (performance.now() - start) / arguments[0] });
  })();
)js";

constexpr const char* kLargeData = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, messageCount)
  SELECT 'bench-note-' || i, (SELECT id FROM workspaces LIMIT 1), 'note ' || i, 1000, 1000 + i, 0 FROM n;
WITH RECURSIVE b(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM b WHERE i < 99999)
INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, status)
  SELECT 'bench-block-' || i,
         CASE WHEN i < 10000 THEN 'bench-note-0' ELSE 'bench-note-' || (1 + (i - 10000) % 999) END,
         (SELECT id FROM workspaces LIMIT 1),
         'message number ' || i || ' with a few words of text, as a short chat note would have',
         CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END, 1000000 + i, 'read'
    FROM b;
UPDATE chats SET messageCount = (SELECT count(*) FROM block_index WHERE chatId = chats.id) WHERE id LIKE 'bench-note-%';
COMMIT;
)sql";

}  // namespace

int main() {
  constexpr int kReads = 200;
  constexpr int kLargeStarts = 5;
  auto home = std::make_shared<test_support::TempDir>();
  e2e::ProgramSession::Options options;
  options.home = home;

  e2e::Json empty;
  std::filesystem::path database;
  {
    auto program = e2e::ProgramSession::start(options);
    program->wait_for(kStartupSettled, std::chrono::seconds(60));
    empty = program->execute(kReadyTimes);
    database = program->data_dir() / "tarnwick.sqlite";
  }
  test_support::sqlite3_write(database, kLargeData);
  const auto blocks = test_support::sqlite3_lines(database, "SELECT count(*) FROM block_index;");

  // Several starts on the large database: one start is at the mercy of the machine's load.
  std::vector<double> since_navigation;
  std::vector<double> since_entry;
  e2e::Json page;
  for (int start = 0; start < kLargeStarts; ++start) {
    auto program = e2e::ProgramSession::start(options);
    program->wait_for(kStartupSettled, std::chrono::seconds(60));
    const e2e::Json large = program->execute(kReadyTimes);
    since_navigation.push_back(large["sinceNavigation"].get<double>());
    since_entry.push_back(large["sinceEntryScript"].get<double>());
    if (start == 0) page = program->execute_async(kNewestPage, e2e::Json::array({kReads}));
  }
  std::sort(since_navigation.begin(), since_navigation.end());
  std::sort(since_entry.begin(), since_entry.end());

  std::printf("empty database (open, migrate, seed): ready %.0f ms after navigation start, %.0f ms after the entry script\n",
              empty["sinceNavigation"].get<double>(), empty["sinceEntryScript"].get<double>());
  std::printf(
      "%s blocks in 1,000 notes (median of %d starts, range in brackets): ready %.0f ms after navigation start, "
      "%.0f ms [%.0f..%.0f] after the entry script (target <= 300)\n",
      blocks.empty() ? "?" : blocks.front().c_str(), kLargeStarts, since_navigation[kLargeStarts / 2], since_entry[kLargeStarts / 2],
      since_entry.front(), since_entry.back());
  std::printf("newest page of a 10,000-block note (%d rows, mean of %d reads): %.2f ms (target < 20)\n",
              page["rows"].get<int>(), kReads, page["meanMs"].get<double>());
}
