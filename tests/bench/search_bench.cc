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
// Both sides of each ratio meet the same load: the page's calls alternate
// with the direct runs one by one, and the typed searches and the page's
// queries take turns in rounds; each side is warmed up on every visit.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/median.h"
#include "test_support/sqlite3_cli.h"

namespace {

constexpr int kRuns = 50;
constexpr int kTypedRuns = 20;
constexpr int kRounds = 5;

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

// One call from the page, timed on the page's clock.
constexpr const char* kFromPage = R"js(
  (async () => {
    const start = performance.now();
    const hits = await window.__searchPage.searchLocalBlocks(arguments[0]);
    done({ ms: performance.now() - start, hits: hits.length });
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

// One query's times and the hits of its last page call and direct run.
struct Samples {
  std::vector<double> typed;
  std::vector<double> page;
  std::vector<double> direct;
  int page_hits = -1;
  int direct_hits = -1;
};

void open_app(e2e::ProgramSession& program) {
  program.execute("location.href = new URL('/index.html#/', location.href).href;");
  program.wait_for("location.pathname.endsWith('/index.html') && !!document.querySelector('input[aria-label=搜索笔记]')", std::chrono::seconds(60));
}

void open_search_page(e2e::ProgramSession& program) {
  program.execute("location.href = new URL('/e2e-pages/search.html', location.href).href;");
  program.wait_for("location.pathname.endsWith('/e2e-pages/search.html') && !!window.__searchPage", std::chrono::seconds(60));
}

// `runs` typed searches of `query` after one that warms up.
void type_searches(e2e::ProgramSession& program, const char* query, int runs, Samples& samples) {
  const auto times = program.execute_async(kTyped, e2e::Json::array({query, runs + 1})).get<std::vector<double>>();
  samples.typed.insert(samples.typed.end(), times.begin() + 1, times.end());
}

double page_call(e2e::ProgramSession& program, const char* query, Samples& samples) {
  const e2e::Json call = program.execute_async(kFromPage, e2e::Json::array({query}));
  samples.page_hits = call["hits"].get<int>();
  return call["ms"].get<double>();
}

double direct_run(Statement& statement, const e2e::Json& params, Samples& samples) {
  const auto start = std::chrono::steady_clock::now();
  samples.direct_hits = statement.run(params);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// `runs` pairs of a page call and a direct run, after one of each that warms
// up; which of the two goes first alternates.
void query_pairs(e2e::ProgramSession& program, const char* query, Statement& statement, const e2e::Json& params, int runs, Samples& samples) {
  page_call(program, query, samples);
  direct_run(statement, params, samples);
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      samples.page.push_back(page_call(program, query, samples));
      samples.direct.push_back(direct_run(statement, params, samples));
    } else {
      samples.direct.push_back(direct_run(statement, params, samples));
      samples.page.push_back(page_call(program, query, samples));
    }
  }
}

}  // namespace

int main() {
  e2e::ProgramSession::Options options;
  options.home = e2e::home_after_first_start(1280, 860);
  const std::filesystem::path database = e2e::database_in(*options.home);
  test_support::sqlite3_write(database, kBlocks);

  auto program = e2e::ProgramSession::start(options);
  program->wait_until_settled();
  program->wait_for_selector("input[aria-label=搜索笔记]", std::chrono::seconds(60));

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", database.c_str());
    return 1;
  }
  // The statement and parameters the page runs, prepared once here as the
  // page's connection keeps its own.
  open_search_page(*program);
  std::vector<std::unique_ptr<Statement>> statements;
  std::vector<e2e::Json> params;
  for (const auto& query : kQueries) {
    const e2e::Json statement = program->execute("return window.__searchPage.localSearchStatement(arguments[0], 20);", e2e::Json::array({query.text}));
    statements.push_back(std::make_unique<Statement>(db, statement["sql"].get<std::string>()));
    params.push_back(statement["params"]);
  }

  std::vector<Samples> samples(std::size(kQueries));
  for (int round = 0; round < kRounds; ++round) {
    open_app(*program);
    for (std::size_t q = 0; q < std::size(kQueries); ++q) type_searches(*program, kQueries[q].text, kTypedRuns / kRounds, samples[q]);
    open_search_page(*program);
    for (std::size_t q = 0; q < std::size(kQueries); ++q) query_pairs(*program, kQueries[q].text, *statements[q], params[q], kRuns / kRounds, samples[q]);
  }
  statements.clear();
  sqlite3_close(db);

  const auto blocks = test_support::sqlite3_lines(database, "SELECT count(*) FROM block_index;");
  std::printf("local message search over %s blocks in 1,000 notes, median of %d runs each, page and direct alternating (target: page <= 1.3x direct)\n",
              blocks.empty() ? "?" : blocks.front().c_str(), kRuns);
  int status = 0;
  std::vector<double> page_query_ms;
  for (std::size_t q = 0; q < std::size(kQueries); ++q) {
    const auto& query = kQueries[q];
    const auto matching = test_support::sqlite3_lines(
        database, "SELECT count(*) FROM block_index WHERE text LIKE '%" + std::string(query.text) + "%';");
    const double page_ms = test_support::median(samples[q].page);
    const double direct_ms = test_support::median(samples[q].direct);
    const double ratio = direct_ms > 0 ? page_ms / direct_ms : 0;
    std::printf("  %-20s \"%s\": %d hits shown (%s blocks match, %d by the direct statement); page %.2f ms, direct %.2f ms, %.2fx%s\n",
                query.label, query.text, samples[q].page_hits, matching.empty() ? "?" : matching.front().c_str(), samples[q].direct_hits,
                page_ms, direct_ms, ratio, ratio > 1.3 ? "  ABOVE TARGET" : "");
    if (samples[q].page_hits != samples[q].direct_hits) status = 1;
    page_query_ms.push_back(page_ms);
  }
  std::printf("typed into the sidebar's search box, last keystroke to hits painted less the 300 ms wait, median of %d in %d rounds between the page's queries (target <= 1.5x the query)\n",
              kTypedRuns, kRounds);
  for (std::size_t q = 0; q < std::size(kQueries); ++q) {
    const double typed_ms = test_support::median(samples[q].typed);
    const double ratio = page_query_ms[q] > 0 ? typed_ms / page_query_ms[q] : 0;
    std::printf("  %-20s \"%s\": %.1f ms, query %.2f ms, %.2fx%s\n", kQueries[q].label, kQueries[q].text, typed_ms, page_query_ms[q], ratio,
                ratio > 1.5 ? "  ABOVE TARGET" : "");
  }
  return status;
}
