/*
 * Wraps opening, guarding, compiling and stepping in SQLite so that handles have owners and
 * failures become Errors. prepare_first is the single compile step; it hands back the unread text,
 * which run_batch and other callers feed in again until none is left. The guard is an authorizer
 * callback that SQLite consults while compiling.
 */
#include "sqlite_access.h"

#include <climits>
#include <string>

namespace tarnwick {

// Must be called before further work on the connection, which could replace the message.
shell::Error sqlite_error(sqlite3* connection) {
  return shell::make_error(shell::ErrorCode::kDatabase, sqlite3_errmsg(connection));
}

shell::Result<SqliteConnection> open_sqlite(const std::filesystem::path& path, int flags) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(absolute.c_str(), &raw, flags, nullptr);
  // Takes ownership before the result is checked, because SQLite usually returns a handle even
  // when opening fails, and it must be closed.
  SqliteConnection connection(raw);
  if (rc != SQLITE_OK) {
    return shell::make_error(shell::ErrorCode::kDatabase,
                             raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  return connection;
}

namespace {

int refuse_other_files(void*, int action, const char* name, const char*, const char*, const char*) {
  if (action == SQLITE_DETACH) return SQLITE_DENY;
  // A name that is not a plain literal comes as null: refused with the rest.
  if (action == SQLITE_ATTACH) return name != nullptr && *name == '\0' ? SQLITE_OK : SQLITE_DENY;
  return SQLITE_OK;
}

}  // namespace

void guard_statements(sqlite3* connection) { sqlite3_set_authorizer(connection, refuse_other_files, nullptr); }

StatementGuardLifted::StatementGuardLifted(sqlite3* connection) : connection_(connection) {
  sqlite3_set_authorizer(connection_, nullptr, nullptr);
}

// Puts the guard back without looking at what was set before, so with two nested objects it
// returns when the inner one ends.
StatementGuardLifted::~StatementGuardLifted() { guard_statements(connection_); }

shell::Result<PreparedStatement> prepare_first(sqlite3* connection, std::string_view sql) {
  // SQLite takes the length as an int; a longer text would be cut or turn negative in the cast.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return shell::make_error(shell::ErrorCode::kDatabase, sqlite3_errstr(SQLITE_TOOBIG));
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  Statement statement(raw);
  if (rc != SQLITE_OK) return sqlite_error(connection);
  // For "SELECT 1; SELECT 2" the tail starts at byte 9, leaving " SELECT 2". The rest is a view
  // into the caller's text.
  const std::size_t used = tail != nullptr ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
  return PreparedStatement{std::move(statement), sql.substr(used)};
}

shell::Result<void> run_batch(sqlite3* connection, std::string_view sql) {
  while (!sql.empty()) {
    // Compiled after the previous statement has run, so a batch can create a table and then fill
    // it.
    auto prepared = prepare_first(connection, sql);
    if (!prepared) return prepared.error();
    // No progress means SQLite stopped at a NUL byte: the text ends there.
    if (prepared->rest.size() == sql.size()) break;
    sql = prepared->rest;
    if (!prepared->statement) continue;
    // A single step completes a statement that returns no rows; for a SELECT, the rows after the
    // first are not read.
    const int rc = sqlite3_step(prepared->statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite_error(connection);
  }
  return {};
}

}  // namespace tarnwick
