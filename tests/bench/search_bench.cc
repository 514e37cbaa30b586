// Benchmark of the local message search in the real program (not a test):
// 100,000 blocks in 1,000 notes of mixed Chinese and English; for a 2- and a
// 6-character Chinese query, an English word and a query found nowhere, the
// median of 50 `searchLocalBlocks` calls from the page, next to the median
// of 50 runs of the same statement with the same parameters through the
// SQLite C API on the same database file, in the same run (target: the
// page within 1.3x of the direct statement). Prints the hits of each.
// Also, typed into the sidebar's search box, the median time from the last
// keystroke to the hits painted, less the 300 ms wait (target: within 1.5x
// of the page's query).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/median.h"
#include "test_support/sqlite3_cli.h"

namespace {

constexpr int kRuns = 50;
constexpr int kTypedRuns = 10;

// Six kinds of message cycle through the notes, each with its own number.
constexpr const char* kBlocks = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt, messageCount)
  SELECT 'bench-note-' || i, (SELECT id FROM workspaces LIMIT 1), '笔记 ' || i, 1000, 1000 + i, 100 FROM n;
WITH RECURSIVE b(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM b WHERE i < 99999)
INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, updatedAt, status)
  SELECT 'bench-block-' || i, 'bench-note-' || (i % 1000), (SELECT id FROM workspaces LIMIT 1),
         CASE i % 6
           WHEN 0 THEN '今天的会议讨论了第 ' || i || ' 号发布计划和预算'
           WHEN 1 THEN 'Weekly sync ' || i || ': review the roadmap, budget and hiring plan'
           WHEN 2 THEN '读书笔记 ' || i || '：三体第二部《黑暗森林》的猜疑链'
           WHEN 3 THEN 'Grocery list ' || i || ' 牛奶 鸡蛋 面包 and coffee beans'
           WHEN 4 THEN '项目进度 ' || i || '：release 推迟到下周，会议纪要整理好了再发'
           ELSE 'Design review ' || i || ' 设计评审 with the mobile team'
         END,
         CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END, 1000000 + i, 2000000 + i, 'read'
    FROM b;
COMMIT;
)sql";

struct Query {
  const char* label;
  const char* text;
};

constexpr Query kQueries[] = {
    {"2-character Chinese", "会议"},
    {"6-character Chinese", "会议纪要整理"},
    {"English word", "roadmap"},
    {"found nowhere", "不存在的词语"},
};

// `kRuns` calls from the page; each call's own time on the page's clock.
constexpr const char* kFromPage = R"js(
  (async () => {
    const page = window.__searchPage;
    const hits = await page.searchLocalBlocks(arguments[0]);
    const times = [];
    for (let i = 0; i < arguments[1]; i++) {
      const start = performance.now();
      await page.searchLocalBlocks(arguments[0]);
      times.push(performance.now() - start);
    }
    done({ hits: hits.length, times, statement: page.localSearchStatement(arguments[0], 20) });
  })();
)js";

// `arguments[1]` searches of `arguments[0]` in the sidebar's search box: each
// clears the box, sets the query as one input event, and waits until the
// answer (hits or "没有匹配的消息") is in the document and a frame later.
constexpr const char* kTyped = R"js(
  (async () => {
    const box = document.querySelector('input[aria-label=搜索笔记]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const type = (text) => {
      setValue.call(box, text);
      box.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const answered = () => {
      const panel = document.querySelector('[data-testid=message-search]');
      return !!panel && !panel.textContent.includes('搜索中…') &&
        (panel.querySelector('[data-testid=message-search-hit]') !== null || panel.textContent.includes('没有匹配的消息'));
    };
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const times = [];
    for (let i = 0; i < arguments[1]; i++) {
      type('');
      await nextFrame();
      const start = performance.now();
      type(arguments[0]);
      await new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!answered()) return;
          observer.disconnect();
          resolve();
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      await nextFrame();
      times.push(performance.now() - start - 300);
    }
    type('');
    done(times);
  })();
)js";

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  // Binds the page's parameters (texts and integers) and steps through every row.
  int run(const e2e::Json& params) {
    sqlite3_reset(statement_);
    for (int i = 0; i < static_cast<int>(params.size()); ++i) {
      const auto& param = params[i];
      if (param.is_string()) {
        const auto& text = param.get_ref<const std::string&>();
        sqlite3_bind_text(statement_, i + 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(statement_, i + 1, param.get<sqlite3_int64>());
      }
    }
    int rows = 0;
    while (sqlite3_step(statement_) == SQLITE_ROW) ++rows;
    return rows;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

int main() {
  e2e::ProgramSession::Options options;
  options.home = e2e::home_after_first_start(1280, 860);
  const std::filesystem::path database = e2e::database_in(*options.home);
  test_support::sqlite3_write(database, kBlocks);

  auto program = e2e::ProgramSession::start(options);
  program->wait_until_settled();
  program->wait_for_selector("input[aria-label=搜索笔记]", std::chrono::seconds(60));
  std::vector<double> typed_ms;
  for (const auto& query : kQueries) {
    typed_ms.push_back(test_support::median(program->execute_async(kTyped, e2e::Json::array({query.text, kTypedRuns})).get<std::vector<double>>()));
  }
  program->execute("location.href = new URL('/e2e-pages/search.html', location.href).href;");
  program->wait_for("location.pathname.endsWith('/e2e-pages/search.html') && !!window.__searchPage", std::chrono::seconds(60));

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", database.c_str());
    return 1;
  }
  const auto blocks = test_support::sqlite3_lines(database, "SELECT count(*) FROM block_index;");
  std::printf("local message search over %s blocks in 1,000 notes, median of %d runs each (target: page <= 1.3x direct)\n",
              blocks.empty() ? "?" : blocks.front().c_str(), kRuns);
  int status = 0;
  std::vector<double> page_query_ms;
  for (const auto& query : kQueries) {
    const e2e::Json page = program->execute_async(kFromPage, e2e::Json::array({query.text, kRuns}));
    Statement statement(db, page["statement"]["sql"].get<std::string>());
    const e2e::Json& params = page["statement"]["params"];
    const int direct_hits = statement.run(params);
    std::vector<double> direct;
    for (int i = 0; i < kRuns; ++i) {
      const auto start = std::chrono::steady_clock::now();
      statement.run(params);
      direct.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const auto matching = test_support::sqlite3_lines(
        database, "SELECT count(*) FROM block_index WHERE text LIKE '%" + std::string(query.text) + "%';");
    const double page_ms = test_support::median(page["times"].get<std::vector<double>>());
    const double direct_ms = test_support::median(direct);
    const double ratio = direct_ms > 0 ? page_ms / direct_ms : 0;
    std::printf("  %-20s \"%s\": %d hits shown (%s blocks match, %d by the direct statement); page %.2f ms, direct %.2f ms, %.2fx%s\n",
                query.label, query.text, page["hits"].get<int>(), matching.empty() ? "?" : matching.front().c_str(), direct_hits,
                page_ms, direct_ms, ratio, ratio > 1.3 ? "  ABOVE TARGET" : "");
    if (page["hits"].get<int>() != direct_hits) status = 1;
    page_query_ms.push_back(page_ms);
  }
  std::printf("typed into the sidebar's search box, last keystroke to hits painted less the 300 ms wait, median of %d (target <= 1.5x the query)\n",
              kTypedRuns);
  for (std::size_t i = 0; i < typed_ms.size(); ++i) {
    const double ratio = page_query_ms[i] > 0 ? typed_ms[i] / page_query_ms[i] : 0;
    std::printf("  %-20s \"%s\": %.1f ms, query %.2f ms, %.2fx%s\n", kQueries[i].label, kQueries[i].text, typed_ms[i], page_query_ms[i], ratio,
                ratio > 1.5 ? "  ABOVE TARGET" : "");
  }
  sqlite3_close(db);
  return status;
}
