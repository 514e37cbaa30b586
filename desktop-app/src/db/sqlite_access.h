// Small RAII layer over the SQLite C interface, shared by the file store and
// the SQL bridge. SQLite failures become Errors carrying SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "db/db.h"
#include "shell/result.h"

namespace tarnwick {

struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// The connection's last error text.
shell::Error sqlite_error(sqlite3* connection);

// Opens `path` with `flags` (made absolute first, so that a name beginning
// "file:" is never read as a URI). The error text is SQLite's.
shell::Result<SqliteConnection> open_sqlite(const std::filesystem::path& path, int flags);

// The read-write flags of the live connection: create, URI names, and no
// SQLite mutex (the Db lock serialises every use).
inline constexpr int kLiveOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Refuses on `connection` every statement that reaches another file: ATTACH
// of a named file (and so VACUUM INTO, which attaches its target) and
// DETACH, with SQLite's "not authorized". Backups are the db_export and
// db_import commands' work. ATTACH of the empty name (a private temporary
// database, which a plain VACUUM uses) stays allowed. Call once per live
// connection, under the Db lock.
void guard_statements(sqlite3* connection);

// Lifts that guard while it lives, for the program's own VACUUM INTO.
class StatementGuardLifted {
 public:
  explicit StatementGuardLifted(sqlite3* connection);
  ~StatementGuardLifted();
  StatementGuardLifted(const StatementGuardLifted&) = delete;
  StatementGuardLifted& operator=(const StatementGuardLifted&) = delete;

 private:
  sqlite3* connection_;
};

struct PreparedStatement {
  Statement statement;   // null when the compiled part held only comments or blanks
  std::string_view rest;  // the text after the compiled part
};

// Compiles the first statement of `sql`.
shell::Result<PreparedStatement> prepare_first(sqlite3* connection, std::string_view sql);

// Compiles each statement of `sql` in turn and steps it once; the first
// failure ends the run, leaving the earlier statements done.
shell::Result<void> run_batch(sqlite3* connection, std::string_view sql);

}  // namespace tarnwick
