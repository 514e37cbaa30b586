/*
 * Checks the SQL bridge from outside, through the calls a page makes, against a real database in a
 * temporary folder. Tables of cases cover parameter conversion, refusals and exact result text;
 * single tests cover the statement guard, closed databases, threads and a broken lock. Expected
 * error texts are compared in full in nearly all places, so rewording a message in the bridge or
 * the value conversion breaks tests here.
 */
#include "db/sql_bridge.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/file_store.h"
#include "test_support.h"
#include "test_support/temp_dir.h"

namespace tarnwick {
namespace {

using testing::answer_text;
using testing::error_text;
using testing::exec;
using testing::must_run;
using testing::query_rows;

// Gives each test a fresh folder with an open database in it, so no test sees another's tables.
class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db_open(folder_.path(), db_);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }

  // Declared before the database so that it is destroyed after it: the connection goes first, then
  // the folder.
  test_support::TempDir folder_;
  Db db_;
};

// The cases the front-end's test transport runs too
// (web/src/store/testing/sqlBridgeCases.test.ts): each step is a page's call
// and the answer or error text it gets.
struct SharedCase {
  std::string name;
  shell::Json steps;
};

// Read while the parameterised tests are being set up, before any of them runs. A missing "cases",
// "name" or "steps" key throws there instead of failing one test.
std::vector<SharedCase> shared_cases() {
  std::ifstream file(SQL_BRIDGE_CASES);
  const shell::Json table = shell::Json::parse(file);
  std::vector<SharedCase> cases;
  for (const auto& entry : table.at("cases")) cases.push_back({entry.at("name"), entry.at("steps")});
  return cases;
}

// Any command other than "db_tx" is treated as an SQL call. A successful transaction step has no
// value of its own, so it yields the text "null", which parses as JSON like the other answers.
shell::Result<std::string> call(Db& db, const shell::Json& step) {
  const shell::Json& args = step.at("args");
  if (step.at("command") == "db_tx") {
    auto done = db_tx(db, args.at("op").get<std::string>());
    if (!done) return done.error();
    return std::string("null");
  }
  return exec(db, args.at("mode").get<std::string>(), args.at("sql").get<std::string>(),
              args.contains("params") ? args.at("params").dump() : "");
}

class SharedBridgeCase : public SqlBridgeTest, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedBridgeCase, AnswersThePage) {
  // The steps of a case share one database and run in order, so later steps can depend on earlier
  // ones. A step with neither "error" nor "answer" just has to succeed.
  for (const auto& step : GetParam().steps) {
    const auto answer = call(db_, step);
    if (step.contains("error")) {
      EXPECT_EQ(error_text(answer), step.at("error").get<std::string>()) << step.dump();
    } else if (!answer) {
      ADD_FAILURE() << step.dump() << " failed: " << answer.error().message;
    } else if (step.contains("answer")) {
      // Compared as parsed JSON, so key order and spacing do not count here; ResultValues checks
      // the exact text.
      EXPECT_EQ(shell::Json::parse(*answer), step.at("answer")) << step.dump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, SharedBridgeCase, ::testing::ValuesIn(shared_cases()),
                         [](const ::testing::TestParamInfo<SharedCase>& info) {
                           // Test names may hold only letters, digits and underscores, and must be
                           // unique. Other characters are dropped and the index keeps names apart:
                           // a third case called "null & blob" becomes "case2_nullblob".
                           std::string name = "case" + std::to_string(info.index) + "_";
                           for (char c : info.param.name) {
                             // std::isalnum is undefined for negative values, which a plain char
                             // can hold for non-ASCII bytes; hence the cast.
                             if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
                           }
                           return name;
                         });

// One parameter and what SQLite makes of it. quote() shows the value as an SQL literal, so a wrong
// value is caught even when its type is right.
struct BoundCase {
  const char* param;  // JSON text of one parameter
  const char* type;   // typeof() of the bound value
  const char* quoted;  // quote() of the bound value
};

class ParameterBinding : public SqlBridgeTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(ParameterBinding, BindsTheSqliteValue) {
  const BoundCase& c = GetParam();
  // ?1 appears twice but is one parameter, so an array of one element satisfies the count check.
  const shell::Json rows =
      query_rows(db_, "SELECT typeof(?1) AS type, quote(?1) AS quoted", std::string("[") + c.param + "]");
  // Stops the test here when no row came back, before rows[0] is read.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["type"], c.type) << c.param;
  EXPECT_EQ(rows[0]["quoted"], c.quoted) << c.param;
}

// JSON texts the page never writes (JavaScript writes 1.0 as 1 and rounds
// integers beyond 2^53); the shared cases hold those it does.
INSTANTIATE_TEST_SUITE_P(
    JsonToSql, ParameterBinding,
    ::testing::Values(BoundCase{"9223372036854775807", "integer", "9223372036854775807"},
                      BoundCase{"-9223372036854775808", "integer", "-9223372036854775808"},
                      BoundCase{"9223372036854775808", "real", "9.2233720368547758078e+18"},
                      BoundCase{"18446744073709551615", "real", "1.84467440737095516156e+19"},
                      BoundCase{"1.0", "real", "1.0"}, BoundCase{"1e2", "real", "100.0"}));

struct RefusedCase {
  const char* param;
  const char* error;
};

class ParameterRefusal : public SqlBridgeTest, public ::testing::WithParamInterface<RefusedCase> {};

// The valid 1 in front shows that one bad element refuses the whole list. The missing table is
// deliberate bait: had SQLite compiled the statement, its own error would come back instead.
TEST_P(ParameterRefusal, FailsBeforeTheDatabaseIsTouched) {
  const RefusedCase& c = GetParam();
  const std::string params = std::string("[1, ") + c.param + "]";
  EXPECT_EQ(error_text(exec(db_, "run", "INSERT INTO missing_table VALUES (?, ?)", params)), c.error);
  // The same answer on a closed database: conversion comes before the lock.
  Db closed;
  // `closed` was never opened, so reaching the lock would give the "not open" error.
  EXPECT_EQ(error_text(exec(closed, "query", "SELECT ?, ?", params)), c.error);
}

// The blob cases sit just outside 0..255 or have the wrong JSON type: 1.0 is refused because it is
// stored as a floating-point number. The bigint cases go one past either end of the signed 64-bit
// range, then through malformed signs, blanks and letters, then objects without a string under
// "$bigint".
INSTANTIATE_TEST_SUITE_P(
    JsonToSql, ParameterRefusal,
    ::testing::Values(RefusedCase{"[256]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{"[-1]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{"[1.5]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{"[1.0]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{"[1, \"2\"]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{"[true]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{"[null]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{"[18446744073709551615]", "blob 元素必须是 0-255 的整数"},
                      RefusedCase{R"({"$bigint": "9223372036854775808"})", "非法的 bigint: 9223372036854775808"},
                      RefusedCase{R"({"$bigint": "-9223372036854775809"})", "非法的 bigint: -9223372036854775809"},
                      RefusedCase{R"({"$bigint": ""})", "非法的 bigint: "},
                      RefusedCase{R"({"$bigint": "-"})", "非法的 bigint: -"},
                      RefusedCase{R"({"$bigint": "+"})", "非法的 bigint: +"},
                      RefusedCase{R"({"$bigint": "+-1"})", "非法的 bigint: +-1"},
                      RefusedCase{R"({"$bigint": "--1"})", "非法的 bigint: --1"},
                      RefusedCase{R"({"$bigint": " 1"})", "非法的 bigint:  1"},
                      RefusedCase{R"({"$bigint": "1.0"})", "非法的 bigint: 1.0"},
                      RefusedCase{R"({"$bigint": "12a"})", "非法的 bigint: 12a"},
                      RefusedCase{R"({"$bigint": 5})", "不支持的参数对象"},
                      RefusedCase{R"({"$bigint": null})", "不支持的参数对象"},
                      RefusedCase{R"({})", "不支持的参数对象"},
                      RefusedCase{R"({"bigint": "5"})", "不支持的参数对象"}));

struct ResultCase {
  const char* select;  // one query
  const char* rows;    // the exact answer text
};

class ResultValues : public SqlBridgeTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultValues, AnswerTheExactJsonText) {
  const ResultCase& c = GetParam();
  // Compared as text, since parsing both sides could hide a difference in how digits are written.
  EXPECT_EQ(answer_text(exec(db_, "query", c.select)), std::string(R"({"rows":)") + c.rows + "}") << c.select;
}

// Integers beyond 2^53, which the page reads rounded; the shared cases hold
// the rest.
INSTANTIATE_TEST_SUITE_P(
    SqlToJson, ResultValues,
    ::testing::Values(ResultCase{"SELECT 9223372036854775807 AS v", R"([{"v":9223372036854775807}])"},
                      ResultCase{"SELECT -9223372036854775807 - 1 AS v", R"([{"v":-9223372036854775808}])"}));

// Columns are declared i, r, t, b, n but come back as b, i, n, r, t, because row keys are sorted.
// In the second row true and false are stored as 1 and 0, the number one above the signed 64-bit
// maximum becomes a REAL, and the empty string and empty BLOB stay distinct from NULL.
TEST_F(SqlBridgeTest, ReadsBackEveryKindOfValueItStores) {
  must_run(db_, "batch", "CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, n)");
  must_run(db_, "run", "INSERT INTO v VALUES (?, ?, ?, ?, ?)",
           R"([{"$bigint": "-9223372036854775808"}, 2.25, "line\nnext", [1, 2, 3], null])");
  must_run(db_, "run", "INSERT INTO v VALUES (?, ?, ?, ?, ?)", R"([true, 9223372036854775808, "", [], false])");
  EXPECT_EQ(answer_text(exec(db_, "query", "SELECT * FROM v ORDER BY rowid")),
            R"({"rows":[{"b":{"$blob":[1,2,3]},"i":-9223372036854775808,"n":null,"r":2.25,"t":"line\nnext"},)"
            R"({"b":{"$blob":[]},"i":1,"n":0,"r":9223372036854775808,"t":""}]})");
}

// length() on TEXT stops at the first NUL, so the cast to BLOB is needed to count all 3 bytes. The
// answer shows that both binding and reading back go by size.
TEST_F(SqlBridgeTest, TextKeepsEmbeddedNulBytes) {
  EXPECT_EQ(answer_text(exec(db_, "query", "SELECT ?1 AS v, length(CAST(?1 AS BLOB)) AS n", R"(["a\u0000b"])")),
            R"({"rows":[{"n":3,"v":"a\u0000b"}]})");
}

// Byte FF cannot occur in UTF-8. The first row is fine, yet the call must fail as a whole and not
// return that row.
TEST_F(SqlBridgeTest, TextThatIsNotUtf8FailsTheWholeQuery) {
  const auto answer = exec(db_, "query", "SELECT 'fine' AS a UNION ALL SELECT CAST(X'61FF' AS TEXT)");
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().message.find("UTF-8"), std::string::npos) << answer.error().message;
}

TEST_F(SqlBridgeTest, StatementsThatReachOtherFilesOrHideBehindANulAreRefused) {
  // A single known row, so that any change made by the refused statements below shows up.
  must_run(db_, "batch", "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
  const std::string elsewhere = (folder_.path() / "elsewhere.sqlite").string();
  struct Case {
    std::string_view mode;
    std::string sql;
    std::string error;
  };
  // The strings with a NUL are given an explicit length, because construction from a plain literal
  // would stop at the NUL. "SELECT 1" is 8 bytes, the NUL 1 and "; DELETE FROM t" 15, which makes
  // 24; a changed text needs its count changed too.
  const std::vector<Case> cases = {
      {"batch", "ATTACH '" + elsewhere + "' AS other", "not authorized"},
      {"run", "ATTACH '" + elsewhere + "' AS other", "not authorized"},
      {"run", "ATTACH ('" + elsewhere + "' || '') AS other", "not authorized"},
      {"run", "ATTACH ':memory:' AS other", "not authorized"},
      // Refused when it attaches its target, as it runs.
      {"run", "VACUUM INTO '" + elsewhere + "'", "authorization denied"},
      {"batch", "VACUUM main INTO '" + elsewhere + "'", "authorization denied"},
      {"run", "DETACH temp", "not authorized"},
      {"query", std::string("SELECT 1\0; DELETE FROM t", 24), "Multiple statements provided"},
      {"batch", std::string("INSERT INTO t VALUES (2);\0 DELETE FROM t", 40), "SQL 含有 NUL 字符"},
      {"batch", std::string("\0DELETE FROM t", 14), "SQL 含有 NUL 字符"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(exec(db_, c.mode, c.sql)), c.error) << c.sql;
  // An error text alone would not prove that nothing happened: no file may exist, and the table
  // must still hold just the 1, so neither the insert of 2 nor a DELETE ran.
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_EQ(query_rows(db_, "SELECT group_concat(x) AS xs FROM t")[0]["xs"], "1");

  // What the store and its migrations use goes on working, a plain VACUUM included.
  must_run(db_, "batch",
           "PRAGMA foreign_keys = ON; PRAGMA user_version = 24; CREATE TABLE u (id TEXT PRIMARY KEY) WITHOUT ROWID;"
           "CREATE INDEX tx ON t (x); CREATE TRIGGER tu AFTER INSERT ON t BEGIN INSERT INTO u VALUES (new.x); END;"
           "CREATE TEMP TABLE scratch (y); ALTER TABLE t ADD COLUMN z; DROP TABLE scratch;");
  // A plain VACUUM attaches a database with an empty name, which the guard must let through.
  must_run(db_, "run", "VACUUM");
  must_run(db_, "run", "INSERT INTO t (x) VALUES (5)");
  // The trigger copied the 5 into a TEXT column, so it reads back as the string "5".
  EXPECT_EQ(query_rows(db_, "SELECT id FROM u"), shell::Json::parse(R"([{"id":"5"}])"));
  // The program's own export still writes its copy.
  EXPECT_TRUE(db_export(db_, ProgramFiles{folder_.path() / "data"}, elsewhere).ok());
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
}

TEST_F(SqlBridgeTest, AClosedDatabaseRefusesEveryCall) {
  Db closed;
  // "RUN" is not a known mode, since modes are case-sensitive; the closed database is reported
  // first all the same.
  EXPECT_EQ(error_text(exec(closed, "RUN", "SELECT 1")), "数据库尚未打开");
  EXPECT_EQ(error_text(exec(closed, "query", "SELECT 1")), "数据库尚未打开");
  const auto tx = db_tx(closed, "begin");
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error().message, "数据库尚未打开");
}

// Eight threads each insert 200 rows and query between inserts, so 1600 rows must remain. The
// connection is opened without SQLite's own mutex, which leaves the Db lock as the thing that
// keeps these calls apart.
TEST_F(SqlBridgeTest, ConcurrentCallsAreSerialisedByTheLock) {
  must_run(db_, "batch", "CREATE TABLE t (thread, n)");
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures] {
      for (int n = 0; n < kCalls; ++n) {
        const std::string params = "[" + std::to_string(t) + ", " + std::to_string(n) + "]";
        // Each thread counts in its own element, so the counters need no lock; they are checked
        // after the threads are joined.
        if (!exec(db_, "run", "INSERT INTO t VALUES (?, ?)", params).ok()) ++failures[t];
        if (!exec(db_, "query", "SELECT count(*) FROM t WHERE thread = ?", "[" + std::to_string(t) + "]").ok()) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(query_rows(db_, "SELECT count(*) AS n FROM t")[0]["n"], kThreads * kCalls);
}

TEST_F(SqlBridgeTest, AThreadThatFailsHoldingTheLockBreaksItForGood) {
  // The exception leaves the block while `lock` is still held, so the lock is released by stack
  // unwinding, which marks it broken.
  EXPECT_THROW(
      {
        auto lock = db_.lock();
        ASSERT_TRUE(lock.ok());
        throw std::runtime_error("worker failed");
      },
      std::runtime_error);
  EXPECT_EQ(error_text(exec(db_, "query", "SELECT 1")), "数据库锁已损坏");
  // The broken lock is reported ahead of the unknown mode.
  EXPECT_EQ(error_text(exec(db_, "bogus", "SELECT 1")), "数据库锁已损坏");
  const auto tx = db_tx(db_, "begin");
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error().message, "数据库锁已损坏");
  // Opening again does not repair the lock: the same Db object stays unusable.
  const auto reopened = db_open(folder_.path(), db_);
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().message, "数据库锁已损坏");
  // Parameter errors still come first.
  EXPECT_EQ(error_text(exec(db_, "query", "SELECT ?", "[{}]")), "不支持的参数对象");
}

// The counterpart of the test above: neither an ordinary release nor one inside a catch block may
// count as a failure.
TEST_F(SqlBridgeTest, ALockReleasedNormallyStaysSound) {
  try {
    auto lock = db_.lock();
    ASSERT_TRUE(lock.ok());
  } catch (...) {
  }
  try {
    throw std::runtime_error("unrelated");
  } catch (const std::exception&) {
    // Taken while an exception is being handled, released normally.
    auto lock = db_.lock();
    // The exception here was thrown before the lock was taken and is already caught. A lock that
    // took any exception being handled for its holder's failure would break at this point.
    ASSERT_TRUE(lock.ok());
  }
  EXPECT_EQ(answer_text(exec(db_, "query", "SELECT 1 AS one")), R"({"rows":[{"one":1}]})");
}

}  // namespace
}  // namespace tarnwick
