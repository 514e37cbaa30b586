/*
 * Runs SQL text against the open database and answers in JSON text. Parameters become SQLite
 * values before the lock is taken; then the mode decides the path: "run" and "query" compile one
 * statement, bind the values and step it, while "batch" hands the whole text to run_batch.
 * Transactions are begun and ended by separate calls on the same connection, so they stay open
 * between calls although the lock is held for one call at a time.
 */
#include "db/sql_bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "json_text.h"
#include "sql_value.h"
#include "sqlite_access.h"
#include "shell/utf8.h"

namespace tarnwick {

namespace {

constexpr std::string_view kReturnedResults = "Execute returned results - did you mean to call query?";

shell::Error bridge_error(std::string message) {
  return shell::make_error(shell::ErrorCode::kInvalidArgument, std::move(message));
}

// Compiles `sql` as exactly one statement; blanks, comments and empty
// statements (";") may come before or after it.
shell::Result<Statement> prepare_single(sqlite3* connection, std::string_view sql) {
  // SQLite stops reading at a NUL: what follows would be dropped unseen.
  if (sql.find('\0') != std::string_view::npos) return bridge_error("Multiple statements provided");
  Statement statement;
  // A piece that holds just comments compiles to a null statement, so the loop moves on to the
  // rest until a real statement turns up.
  while (!statement) {
    if (sql.empty()) return bridge_error("SQL is empty or comment only");
    auto prepared = prepare_first(connection, sql);
    if (!prepared) return prepared.error();
    // Nothing compiled and nothing consumed would repeat the same call for good.
    if (!prepared->statement && prepared->rest.size() == sql.size()) {
      return bridge_error("SQL is empty or comment only");
    }
    statement = std::move(prepared->statement);
    sql = prepared->rest;
  }
  // The tail is compiled but not run. "SELECT 1; -- note" passes, "SELECT 1; SELECT 2" is refused.
  // As the first statement has not run yet, a second one that needs a table the first creates
  // fails here with SQLite's own error.
  while (!sql.empty()) {
    auto prepared = prepare_first(connection, sql);
    if (!prepared) return prepared.error();
    if (prepared->statement) return bridge_error("Multiple statements provided");
    if (prepared->rest.size() == sql.size()) break;
    sql = prepared->rest;
  }
  return statement;
}

// The returned statement points into `values`, which must therefore outlive it; db_exec keeps them
// until the call ends.
shell::Result<Statement> prepare_bound(sqlite3* connection, std::string_view sql,
                                       const std::vector<SqlValue>& values) {
  auto statement = prepare_single(connection, sql);
  if (!statement) return statement.error();
  if (auto bound = bind_values(statement->get(), values); !bound) return bound.error();
  return statement;
}

shell::Result<std::string> run_mode(sqlite3* connection, std::string_view sql,
                                    const std::vector<SqlValue>& values) {
  auto statement = prepare_bound(connection, sql, values);
  if (!statement) return statement.error();
  sqlite3_stmt* stmt = statement->get();
  // A statement that writes and returns rows (INSERT ... RETURNING) does all
  // its writing in the first step, so refusing it after that step would
  // report a failure for a write that stays done. Refuse it before.
  if (sqlite3_column_count(stmt) > 0 && !sqlite3_stmt_readonly(stmt)) {
    return bridge_error(std::string(kReturnedResults));
  }
  const int rc = sqlite3_step(stmt);
  // Read-only statements get this far: "SELECT 1" is refused at its first row, but a SELECT that
  // finds no row ends as done and gets a normal answer.
  if (rc == SQLITE_ROW) return bridge_error(std::string(kReturnedResults));
  if (rc != SQLITE_DONE) return sqlite_error(connection);
  JsonTextWriter answer;
  answer.raw("{\"changes\":");
  // SQLite keeps this count per connection, so it is read before the caller lets go of the lock.
  answer.integer(sqlite3_changes64(connection));
  answer.raw('}');
  return std::move(answer).take();
}

// One key of a row object: the column it takes its value from and the text
// written before the value (separator, quoted name, colon).
struct RowKey {
  int column;
  std::string name;
  std::string prefix;
};

// Keys in ascending byte order; of two columns with one name, the later wins.
std::vector<RowKey> row_keys(sqlite3_stmt* statement) {
  const int count = sqlite3_column_count(statement);
  std::vector<RowKey> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (int column = 0; column < count; ++column) {
    const char* name = sqlite3_column_name(statement, column);
    // Names are repaired before sorting, so two that become equal by repair also count as
    // duplicates.
    keys.push_back(RowKey{column, shell::lossy_utf8(name != nullptr ? name : ""), {}});
  }
  // Stability keeps equal names in column order, which the merge below relies on. For "SELECT 1 AS
  // b, 2 AS a, 3 AS b" the order is a, b (column 0), b (column 2); the last replaces the one
  // before it and the row reads {"a":2,"b":3}.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const RowKey& a, const RowKey& b) { return a.name < b.name; });
  std::vector<RowKey> unique;
  unique.reserve(keys.size());
  for (RowKey& key : keys) {
    if (!unique.empty() && unique.back().name == key.name) {
      unique.back() = std::move(key);
    } else {
      unique.push_back(std::move(key));
    }
  }
  // Prefixes are built once per query and reused for each row: first "a": and then ,"b": with its
  // comma.
  for (std::size_t i = 0; i < unique.size(); ++i) {
    JsonTextWriter prefix;
    if (i > 0) prefix.raw(',');
    (void)prefix.string(unique[i].name);  // already valid UTF-8
    prefix.raw(':');
    unique[i].prefix = std::move(prefix).take();
  }
  return unique;
}

// Fails just for TEXT that is not valid UTF-8. What was already written to `out` stays there, so
// the caller must drop it on failure.
shell::Result<void> append_column(JsonTextWriter& out, sqlite3_stmt* statement, const RowKey& key) {
  const int column = key.column;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      out.integer(sqlite3_column_int64(statement, column));
      return {};
    case SQLITE_FLOAT:
      out.real(sqlite3_column_double(statement, column));
      return {};
    case SQLITE_TEXT: {
      // The text is fetched before its size, so that the byte count belongs to the UTF-8 form.
      // Taking the size from SQLite also keeps NUL bytes inside the text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      if (const auto bad = out.string(std::string_view(text != nullptr ? text : "", size))) {
        return shell::make_error(
            shell::ErrorCode::kDatabase,
            fmt::format("列 {} 的文本不是有效的 UTF-8: 第 {} 字节处的序列无效", key.name, *bad));
      }
      return {};
    }
    case SQLITE_BLOB: {
      // SQLite gives a null pointer for a zero-length BLOB, which is written as an empty array.
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      out.raw("{\"$blob\":");
      out.bytes(bytes, bytes != nullptr ? size : 0);
      out.raw('}');
      return {};
    }
    default:
      out.raw("null");
      return {};
  }
}

// Does not refuse statements that write: INSERT ... RETURNING delivers its rows here, and an
// UPDATE without RETURNING runs and answers {"rows":[]}.
shell::Result<std::string> query_mode(sqlite3* connection, std::string_view sql,
                                      const std::vector<SqlValue>& values) {
  auto statement = prepare_bound(connection, sql, values);
  if (!statement) return statement.error();
  sqlite3_stmt* stmt = statement->get();
  const std::vector<RowKey> keys = row_keys(stmt);
  JsonTextWriter answer;
  answer.raw("{\"rows\":[");
  bool first_row = true;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    // An error midway discards the rows gathered so far; there is no partial answer.
    if (rc != SQLITE_ROW) return sqlite_error(connection);
    if (!first_row) answer.raw(',');
    first_row = false;
    answer.raw('{');
    for (const RowKey& key : keys) {
      answer.raw(key.prefix);
      if (auto appended = append_column(answer, stmt, key); !appended) return appended.error();
    }
    answer.raw('}');
  }
  answer.raw("]}");
  return std::move(answer).take();
}

}  // namespace

shell::Result<std::string> db_exec(Db& db, std::string_view mode, std::string_view sql,
                                   const std::optional<shell::Json::array_t>& params, std::optional<std::uint64_t> opening) {
  static const shell::Json::array_t kNoParams;
  auto values = json_to_sql_values(params ? *params : kNoParams);
  if (!values) return values.error();

  // Held until the function returns, so stepping, reading results and fetching error texts all
  // happen under it.
  auto lock = db.lock(opening);
  if (!lock) return lock.error();
  auto connection = lock->open_connection();
  if (!connection) return connection.error();

  // The mode is checked last: an unknown one on a closed database gets the lock's or connection's
  // error instead.
  if (mode == "run") return run_mode(*connection, sql, *values);
  if (mode == "query") return query_mode(*connection, sql, *values);
  // Parameters of a batch are converted, and can fail the call, but are not bound to anything.
  if (mode == "batch") {
    if (sql.find('\0') != std::string_view::npos) return bridge_error("SQL 含有 NUL 字符");
    if (auto done = run_batch(*connection, sql); !done) return done.error();
    return std::string("{\"changes\":0}");
  }
  return bridge_error(fmt::format("未知的执行模式: {}", mode));
}

// The operation picks one of three fixed texts, so no caller text reaches SQLite. An unknown
// operation is refused before the lock is taken, unlike an unknown mode in db_exec.
shell::Result<void> db_tx(Db& db, std::string_view op, std::optional<std::uint64_t> opening) {
  std::string_view statement;
  if (op == "begin") {
    statement = "BEGIN";
  } else if (op == "commit") {
    statement = "COMMIT";
  } else if (op == "rollback") {
    statement = "ROLLBACK";
  } else {
    return bridge_error(fmt::format("未知的事务操作: {}", op));
  }
  auto lock = db.lock(opening);
  if (!lock) return lock.error();
  auto connection = lock->open_connection();
  if (!connection) return connection.error();
  return run_batch(*connection, statement);
}

}  // namespace tarnwick
