/*
 * Reads single values from a database through one helper that prepares a statement and steps it to
 * its first row. Errors from either step go back to the caller unchanged.
 */
#include "backup_checks.h"

#include <fmt/format.h>

#include "db/file_store.h"
#include "sqlite_access.h"

namespace tarnwick {

namespace {

// Steps the single statement `sql` to its first row.
shell::Result<Statement> first_row(sqlite3* connection, std::string_view sql) {
  auto prepared = prepare_first(connection, sql);
  if (!prepared) return prepared.error();
  if (!prepared->statement) return shell::make_error(shell::ErrorCode::kDatabase, "空语句");
  const int rc = sqlite3_step(prepared->statement.get());
  // The statement moves out with its row current; column values can be read while the caller holds
  // it.
  if (rc == SQLITE_ROW) return std::move(prepared->statement);
  if (rc == SQLITE_DONE) return shell::make_error(shell::ErrorCode::kDatabase, "没有返回任何行");
  return sqlite_error(connection);
}

}  // namespace

shell::Result<std::string> read_quick_check(sqlite3* connection) {
  auto row = first_row(connection, "PRAGMA quick_check");
  if (!row) return row.error();
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row->get(), 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row->get(), 0));
  // SQLite gives a null pointer for a NULL value, which std::string must not receive. The byte
  // count is asked for after the text, so it measures the UTF-8 form.
  return std::string(text != nullptr ? text : "", text != nullptr ? size : 0);
}

shell::Result<std::int64_t> read_user_version(sqlite3* connection) {
  auto row = first_row(connection, "PRAGMA user_version");
  if (!row) return row.error();
  return static_cast<std::int64_t>(sqlite3_column_int64(row->get(), 0));
}

std::string newer_schema_error(std::int64_t version) {
  return fmt::format("备份来自更新的版本（schema {} > {}），请先升级客户端", version,
                     SUPPORTED_SCHEMA_VERSION);
}

}  // namespace tarnwick
