#include "db/sql_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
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
using namespace std::string_view_literals;

class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db_open(folder_.path(), db_);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }

  test_support::TempDir folder_;
  Db db_;
};

struct BoundCase {
  const char* param;  // JSON text of one parameter
  const char* type;   // typeof() of the bound value
  const char* quoted;  // quote() of the bound value
};

class ParameterBinding : public SqlBridgeTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(ParameterBinding, BindsTheSqliteValue) {
  const BoundCase& c = GetParam();
  const shell::Json rows =
      query_rows(db_, "SELECT typeof(?1) AS type, quote(?1) AS quoted", std::string("[") + c.param + "]");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["type"], c.type) << c.param;
  EXPECT_EQ(rows[0]["quoted"], c.quoted) << c.param;
}

INSTANTIATE_TEST_SUITE_P(
    JsonToSql, ParameterBinding,
    ::testing::Values(BoundCase{"null", "null", "NULL"}, BoundCase{"true", "integer", "1"},
                      BoundCase{"false", "integer", "0"}, BoundCase{"42", "integer", "42"},
                      BoundCase{"-7", "integer", "-7"},
                      BoundCase{"9223372036854775807", "integer", "9223372036854775807"},
                      BoundCase{"-9223372036854775808", "integer", "-9223372036854775808"},
                      BoundCase{"9223372036854775808", "real", "9.2233720368547758078e+18"},
                      BoundCase{"18446744073709551615", "real", "1.84467440737095516156e+19"},
                      BoundCase{"100000000000000000000", "real", "1.0e+20"},
                      BoundCase{"1.5", "real", "1.5"}, BoundCase{"1.0", "real", "1.0"},
                      BoundCase{"1e2", "real", "100.0"}, BoundCase{"\"text\"", "text", "'text'"},
                      BoundCase{"\"\"", "text", "''"},
                      BoundCase{"[0, 255]", "blob", "X'00FF'"}, BoundCase{"[]", "blob", "X''"},
                      BoundCase{R"({"$bigint": "-9223372036854775808"})", "integer", "-9223372036854775808"},
                      BoundCase{R"({"$bigint": "9223372036854775807"})", "integer", "9223372036854775807"},
                      BoundCase{R"({"$bigint": "+12"})", "integer", "12"},
                      BoundCase{R"({"$bigint": "007"})", "integer", "7"},
                      BoundCase{R"({"$bigint": "-0"})", "integer", "0"},
                      BoundCase{R"({"$bigint": "5", "other": true})", "integer", "5"}));

struct RefusedCase {
  const char* param;
  const char* error;
};

class ParameterRefusal : public SqlBridgeTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ParameterRefusal, FailsBeforeTheDatabaseIsTouched) {
  const RefusedCase& c = GetParam();
  const std::string params = std::string("[1, ") + c.param + "]";
  EXPECT_EQ(error_text(exec(db_, "run", "INSERT INTO missing_table VALUES (?, ?)", params)), c.error);
  // The same answer on a closed database: conversion comes before the lock.
  Db closed;
  EXPECT_EQ(error_text(exec(closed, "query", "SELECT ?, ?", params)), c.error);
}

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
  EXPECT_EQ(answer_text(exec(db_, "query", c.select)), std::string(R"({"rows":)") + c.rows + "}") << c.select;
}

INSTANTIATE_TEST_SUITE_P(
    SqlToJson, ResultValues,
    ::testing::Values(
        ResultCase{"SELECT NULL AS v", R"([{"v":null}])"},
        ResultCase{"SELECT 9223372036854775807 AS v", R"([{"v":9223372036854775807}])"},
        ResultCase{"SELECT -9223372036854775807 - 1 AS v", R"([{"v":-9223372036854775808}])"},
        ResultCase{"SELECT 1.5 AS v, 0.1 AS w, -2.0 AS x", R"([{"v":1.5,"w":0.1,"x":-2}])"},
        ResultCase{"SELECT 1e300 * 1e300 AS v, -1e300 * 1e300 AS w", R"([{"v":null,"w":null}])"},
        ResultCase{"SELECT 'a\"b\\c' || char(10, 9, 1) AS v", R"([{"v":"a\"b\\c\n\t\u0001"}])"},
        ResultCase{"SELECT '中文 ✓ 😀' AS v", R"([{"v":"中文 ✓ 😀"}])"},
        ResultCase{"SELECT X'00FF10' AS v", R"([{"v":{"$blob":[0,255,16]}}])"},
        ResultCase{"SELECT X'' AS v", R"([{"v":{"$blob":[]}}])"},
        ResultCase{"SELECT 1 AS b, 2 AS a", R"([{"a":2,"b":1}])"},
        ResultCase{"SELECT 1 AS a, 2 AS a", R"([{"a":2}])"},
        ResultCase{"SELECT 1 AS a, 2 AS B, 3 AS \"_\", 4 AS \"é\"", R"([{"B":2,"_":3,"a":1,"é":4}])"},
        ResultCase{"SELECT 1+1, 'x' AS \"q\"\"uote\"", R"([{"1+1":2,"q\"uote":"x"}])"},
        ResultCase{"SELECT 1 AS v WHERE 0", "[]"},
        ResultCase{"VALUES (3), (1), (2)", R"([{"column1":3},{"column1":1},{"column1":2}])"}));

TEST_F(SqlBridgeTest, ReadsBackEveryKindOfValueItStores) {
  must_run(db_, "batch", "CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, n)");
  must_run(db_, "run", "INSERT INTO v VALUES (?, ?, ?, ?, ?)",
           R"([{"$bigint": "-9223372036854775808"}, 2.25, "line\nnext", [1, 2, 3], null])");
  must_run(db_, "run", "INSERT INTO v VALUES (?, ?, ?, ?, ?)", R"([true, 9223372036854775808, "", [], false])");
  EXPECT_EQ(answer_text(exec(db_, "query", "SELECT * FROM v ORDER BY rowid")),
            R"({"rows":[{"b":{"$blob":[1,2,3]},"i":-9223372036854775808,"n":null,"r":2.25,"t":"line\nnext"},)"
            R"({"b":{"$blob":[]},"i":1,"n":0,"r":9223372036854775808,"t":""}]})");
}

TEST_F(SqlBridgeTest, TextKeepsEmbeddedNulBytes) {
  EXPECT_EQ(answer_text(exec(db_, "query", "SELECT ?1 AS v, length(CAST(?1 AS BLOB)) AS n", R"(["a\u0000b"])")),
            R"({"rows":[{"n":3,"v":"a\u0000b"}]})");
}

TEST_F(SqlBridgeTest, TextThatIsNotUtf8FailsTheWholeQuery) {
  const auto answer = exec(db_, "query", "SELECT 'fine' AS a UNION ALL SELECT CAST(X'61FF' AS TEXT)");
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().message.find("UTF-8"), std::string::npos) << answer.error().message;
}

TEST_F(SqlBridgeTest, RunAnswersTheChangeCount) {
  must_run(db_, "batch", "CREATE TABLE t (id INTEGER PRIMARY KEY, x)");
  EXPECT_EQ(answer_text(exec(db_, "run", "INSERT INTO t (x) VALUES (?)", "[1]")), R"({"changes":1})");
  must_run(db_, "run", "INSERT INTO t (x) VALUES (2), (3)");
  EXPECT_EQ(answer_text(exec(db_, "run", "UPDATE t SET x = x + 1")), R"({"changes":3})");
  EXPECT_EQ(answer_text(exec(db_, "run", "DELETE FROM t WHERE x > ?", "[2]")), R"({"changes":2})");
  EXPECT_EQ(answer_text(exec(db_, "run", "INSERT INTO t (x) VALUES (9); -- done\n")), R"({"changes":1})");
}

struct RunRefusal {
  std::string_view sql;
  const char* params;
  const char* error;
};

class RunRefusals : public SqlBridgeTest, public ::testing::WithParamInterface<RunRefusal> {};

TEST_P(RunRefusals, RunNothing) {
  const RunRefusal& c = GetParam();
  must_run(db_, "batch", "CREATE TABLE t (id INTEGER PRIMARY KEY, x)");
  EXPECT_EQ(error_text(exec(db_, "run", c.sql, c.params)), c.error) << c.sql;
  EXPECT_EQ(query_rows(db_, "SELECT count(*) AS n FROM t")[0]["n"], 0) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(
    Run, RunRefusals,
    ::testing::Values(
        RunRefusal{"", "", "SQL is empty or comment only"},
        RunRefusal{"  -- nothing\n /* at all */ ", "", "SQL is empty or comment only"},
        RunRefusal{" ; ;", "", "SQL is empty or comment only"},
        RunRefusal{"INSERT INTO t (x) VALUES (1); INSERT INTO t (x) VALUES (2)", "",
                   "Multiple statements provided"},
        RunRefusal{"INSERT INTO t (x) VALUES (1); SELECT 1", "", "Multiple statements provided"},
        RunRefusal{"INSERT INTO t (x) VALUES (1); nonsense", "", "near \"nonsense\": syntax error"},
        RunRefusal{"INSERT INTO t (x) VALUES (1)\0; DROP TABLE t"sv, "", "Multiple statements provided"},
        RunRefusal{"INSERT INTO t (x) VALUES (1)\0"sv, "", "Multiple statements provided"},
        RunRefusal{"SELECT * FROM t UNION ALL SELECT 1, 2", "",
                   "Execute returned results - did you mean to call query?"},
        RunRefusal{"INSERT INTO t (x) VALUES (?) RETURNING id", "[1]",
                   "Execute returned results - did you mean to call query?"},
        RunRefusal{"INSERT INTO t (x) VALUES (?, ?)", "[1]", "2 values for 1 columns"},
        RunRefusal{"INSERT INTO t (id, x) VALUES (?, ?)", "[1]",
                   "Wrong number of parameters passed to query. Got 1, needed 2"},
        RunRefusal{"INSERT INTO t (id, x) VALUES (?, ?)", "[1, 2, 3, 4, 5]",
                   "Wrong number of parameters passed to query. Got 3, needed 2"},
        RunRefusal{"INSERT INTO t (x) VALUES (1)", "[1]",
                   "Wrong number of parameters passed to query. Got 1, needed 0"}));

TEST_F(SqlBridgeTest, StatementsThatReachOtherFilesOrHideBehindANulAreRefused) {
  must_run(db_, "batch", "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
  const std::string elsewhere = (folder_.path() / "elsewhere.sqlite").string();
  struct Case {
    std::string_view mode;
    std::string sql;
    std::string error;
  };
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
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_EQ(query_rows(db_, "SELECT group_concat(x) AS xs FROM t")[0]["xs"], "1");

  // What the store and its migrations use goes on working, a plain VACUUM included.
  must_run(db_, "batch",
           "PRAGMA foreign_keys = ON; PRAGMA user_version = 24; CREATE TABLE u (id TEXT PRIMARY KEY) WITHOUT ROWID;"
           "CREATE INDEX tx ON t (x); CREATE TRIGGER tu AFTER INSERT ON t BEGIN INSERT INTO u VALUES (new.x); END;"
           "CREATE TEMP TABLE scratch (y); ALTER TABLE t ADD COLUMN z; DROP TABLE scratch;");
  must_run(db_, "run", "VACUUM");
  must_run(db_, "run", "INSERT INTO t (x) VALUES (5)");
  EXPECT_EQ(query_rows(db_, "SELECT id FROM u"), shell::Json::parse(R"([{"id":"5"}])"));
  // The program's own export still writes its copy.
  EXPECT_TRUE(db_export(db_, ProgramFiles{folder_.path() / "data"}, elsewhere).ok());
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
}

TEST_F(SqlBridgeTest, QueryOfAWriteRunsItAndAnswersItsRows) {
  must_run(db_, "batch", "CREATE TABLE t (id INTEGER PRIMARY KEY, x)");
  EXPECT_EQ(answer_text(exec(db_, "query", "INSERT INTO t (x) VALUES (?), (?) RETURNING id", "[5, 6]")),
            R"({"rows":[{"id":1},{"id":2}]})");
  EXPECT_EQ(answer_text(exec(db_, "query", "UPDATE t SET x = 0")), R"({"rows":[]})");
  EXPECT_EQ(query_rows(db_, "SELECT sum(x) AS s FROM t")[0]["s"], 0);
}

TEST_F(SqlBridgeTest, BatchRunsStatementsInTurnAndKeepsThoseBeforeAFailure) {
  EXPECT_EQ(answer_text(exec(db_, "batch",
                            "CREATE TABLE t (x UNIQUE); INSERT INTO t VALUES (1);\n"
                            "-- a comment\nSELECT * FROM t;; INSERT INTO t VALUES (2);")),
            R"({"changes":0})");
  EXPECT_EQ(error_text(exec(db_, "batch", "INSERT INTO t VALUES (3); INSERT INTO t VALUES (1); INSERT INTO t VALUES (4)")),
            "UNIQUE constraint failed: t.x");
  EXPECT_EQ(query_rows(db_, "SELECT group_concat(x) AS xs FROM t")[0]["xs"], "1,2,3");
  EXPECT_EQ(answer_text(exec(db_, "batch", "")), R"({"changes":0})");
  EXPECT_EQ(answer_text(exec(db_, "batch", "INSERT INTO t VALUES (5)", "[1, 2]")), R"({"changes":0})");
}

TEST_F(SqlBridgeTest, SqliteErrorsPassThroughUnchanged) {
  must_run(db_, "batch", "CREATE TABLE t (x NOT NULL)");
  EXPECT_EQ(error_text(exec(db_, "run", "INSERT INTO t VALUES (NULL)")), "NOT NULL constraint failed: t.x");
  EXPECT_EQ(error_text(exec(db_, "query", "SELECT * FROM nowhere")), "no such table: nowhere");
  EXPECT_EQ(error_text(exec(db_, "query", "SELEC 1")), "near \"SELEC\": syntax error");
}

TEST_F(SqlBridgeTest, UnknownModeAndClosedDatabase) {
  EXPECT_EQ(error_text(exec(db_, "RUN", "SELECT 1")), "未知的执行模式: RUN");
  Db closed;
  EXPECT_EQ(error_text(exec(closed, "RUN", "SELECT 1")), "数据库尚未打开");
  EXPECT_EQ(error_text(exec(closed, "query", "SELECT 1")), "数据库尚未打开");
  const auto tx = db_tx(closed, "begin");
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error().message, "数据库尚未打开");
}

TEST_F(SqlBridgeTest, TransactionSpansCalls) {
  must_run(db_, "batch", "CREATE TABLE t (x)");
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  must_run(db_, "run", "INSERT INTO t VALUES (1)");
  must_run(db_, "run", "INSERT INTO t VALUES (2)");
  ASSERT_TRUE(db_tx(db_, "rollback").ok());
  EXPECT_EQ(query_rows(db_, "SELECT count(*) AS n FROM t")[0]["n"], 0);

  ASSERT_TRUE(db_tx(db_, "begin").ok());
  must_run(db_, "run", "INSERT INTO t VALUES (3)");
  // An error inside leaves the transaction open.
  EXPECT_FALSE(exec(db_, "run", "INSERT INTO nowhere VALUES (1)").ok());
  ASSERT_TRUE(db_tx(db_, "commit").ok());
  EXPECT_EQ(query_rows(db_, "SELECT group_concat(x) AS xs FROM t")[0]["xs"], "3");
}

TEST_F(SqlBridgeTest, TransactionErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"BEGIN", "未知的事务操作: BEGIN"},
      {"savepoint", "未知的事务操作: savepoint"},
      {"commit", "cannot commit - no transaction is active"},
      {"rollback", "cannot rollback - no transaction is active"},
  };
  for (const auto& [op, error] : cases) {
    const auto result = db_tx(db_, op);
    ASSERT_FALSE(result.ok()) << op;
    EXPECT_EQ(result.error().message, error);
  }
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  const auto nested = db_tx(db_, "begin");
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error().message, "cannot start a transaction within a transaction");
}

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
  EXPECT_THROW(
      {
        auto lock = db_.lock();
        ASSERT_TRUE(lock.ok());
        throw std::runtime_error("worker failed");
      },
      std::runtime_error);
  EXPECT_EQ(error_text(exec(db_, "query", "SELECT 1")), "数据库锁已损坏");
  EXPECT_EQ(error_text(exec(db_, "bogus", "SELECT 1")), "数据库锁已损坏");
  const auto tx = db_tx(db_, "begin");
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error().message, "数据库锁已损坏");
  const auto reopened = db_open(folder_.path(), db_);
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().message, "数据库锁已损坏");
  // Parameter errors still come first.
  EXPECT_EQ(error_text(exec(db_, "query", "SELECT ?", "[{}]")), "不支持的参数对象");
}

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
    ASSERT_TRUE(lock.ok());
  }
  EXPECT_EQ(answer_text(exec(db_, "query", "SELECT 1 AS one")), R"({"rows":[{"one":1}]})");
}

}  // namespace
}  // namespace tarnwick
