#include "db/file_store.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "backup_checks.h"
#include "file_identity.h"
#include "sqlite_access.h"
#include "shell/utf8.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingSuffix = ".importing";
constexpr const char* kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

shell::Error io_error(std::string_view phrase, const std::error_code& ec) {
  return shell::make_error(shell::ErrorCode::kIo, fmt::format("{}: {}", phrase, ec.message()));
}

shell::Error prefixed(std::string_view phrase, const shell::Error& cause) {
  return shell::make_error(cause.code, fmt::format("{}: {}", phrase, cause.message));
}

DbFileInfo file_info(const fs::path& path) { return DbFileInfo{shell::lossy_utf8(path.string()), tarnwick::file_size(path)}; }

// A new live connection, ready for statements. `open_phrase` names the step
// for an open failure.
shell::Result<SqliteConnection> open_live(const fs::path& path, std::string_view open_phrase) {
  auto connection = open_sqlite(path, kLiveOpenFlags);
  if (!connection) return prefixed(open_phrase, connection.error());
  guard_statements(connection->get());
  // Another program on the file (the sqlite3 shell, a backup tool) holds its
  // lock for moments; the page's statement waits that out instead of failing.
  sqlite3_busy_timeout(connection->get(), 2000);
  if (auto pragma = run_batch(connection->get(), "PRAGMA synchronous = NORMAL;"); !pragma) {
    return prefixed("设置 pragma 失败", pragma.error());
  }
  return connection;
}

// The files an export must never write: the live file and SQLite's side
// files (deleting or rewriting any of them under an open connection loses
// data), and the safety copy of the last import.
std::vector<fs::path> files_an_export_must_not_touch(sqlite3* connection, const fs::path& app_data_dir) {
  std::vector<fs::path> files;
  const auto add_with_side_files = [&files](const fs::path& database) {
    files.push_back(database);
    for (const char* suffix : kSideFileSuffixes) files.push_back(fs::path(database.string() + suffix));
  };
  const char* open_file = sqlite3_db_filename(connection, "main");
  if (open_file != nullptr && *open_file != '\0') add_with_side_files(open_file);
  add_with_side_files(app_data_dir / kDatabaseFileName);
  files.push_back(app_data_dir / kSafetyCopyFileName);
  return files;
}

// Whether `target`, links resolved, lies inside one of the program's folders
// or is one of its files. Folders are compared by identity, so another
// spelling or a link to one is recognised too.
bool refused_by(const ProgramFiles& program, const fs::path& target) {
  for (const fs::path& file : program.files) {
    if (is_same_file(target, file)) return true;
  }
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(target, ec);
  if (ec) resolved = target.lexically_normal();
  for (fs::path at = resolved;; at = at.parent_path()) {
    for (const fs::path& folder : program.folders) {
      if (is_same_file(at, folder)) return true;
    }
    if (at == at.parent_path()) return false;
  }
}

// Removes the file at its path when it goes out of scope.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Copies `source` to `staging`, writable by its owner whatever the source's
// mode (a read-only backup must not give a read-only database).
std::error_code stage_copy(const fs::path& source, const fs::path& staging) {
  std::error_code ec;
  fs::remove(staging, ec);
  ec.clear();
  fs::copy_file(source, staging, fs::copy_options::overwrite_existing, ec);
  if (ec) return ec;
  fs::permissions(staging, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  return ec;
}

// Writes the database that `source` shows (rows still in its -wal file
// included) into a new file at `staging`, page by page through SQLite's
// backup, so that what the checks read is exactly what gets installed.
shell::Result<SqliteConnection> copy_through_sqlite(sqlite3* source, const fs::path& staging) {
  std::error_code ec;
  for (const char* suffix : kSideFileSuffixes) fs::remove(fs::path(staging.string() + suffix), ec);
  fs::remove(staging, ec);
  auto copy = open_sqlite(staging, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!copy) return copy.error();
  sqlite3_backup* backup = sqlite3_backup_init(copy->get(), "main", source, "main");
  if (backup == nullptr) return sqlite_error(copy->get());
  sqlite3_backup_step(backup, -1);
  // Finishing stores the outcome, with its text, on the copy's connection.
  if (sqlite3_backup_finish(backup) != SQLITE_OK) return sqlite_error(copy->get());
  return copy;
}

// Puts a copy of `source` in place of `live` in one rename, so that the live
// file is never seen half-written.
std::error_code replace_live_file(const fs::path& source, const fs::path& live, const fs::path& staging) {
  if (std::error_code ec = stage_copy(source, staging)) return ec;
  std::error_code ec;
  fs::rename(staging, live, ec);
  return ec;
}

// After a failed import: gives `db` a connection on the live file again when
// it had one before, unless one was stored meanwhile.
void reopen_after_failure(Db& db, const fs::path& live, bool was_open) {
  if (!was_open) return;
  auto connection = open_live(live, "重新打开数据库失败");
  if (!connection) return;
  auto lock = db.lock();
  if (!lock || lock->connection() != nullptr) return;
  lock->replace(std::move(connection).value());
}

}  // namespace

shell::Result<fs::path> db_path(const fs::path& app_data_dir) {
  std::error_code ec;
  fs::create_directories(app_data_dir, ec);
  if (ec) return io_error("创建数据目录失败", ec);
  return app_data_dir / kDatabaseFileName;
}

std::uint64_t file_size(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

shell::Result<DbFileInfo> db_info(const fs::path& app_data_dir) {
  auto path = db_path(app_data_dir);
  if (!path) return path.error();
  return file_info(*path);
}

shell::Result<DbFileInfo> db_open(const fs::path& app_data_dir, Db& db) {
  auto path = db_path(app_data_dir);
  if (!path) return path.error();
  auto lock = db.lock();
  if (!lock) return lock.error();
  // The previous connection goes first: a transaction a reloaded page left
  // open on it may hold a lock that keeps the new one from reading at all.
  lock->take();
  auto connection = open_live(*path, "打开数据库失败");
  if (!connection) return connection.error();
  lock->reopen(std::move(connection).value());
  return file_info(*path);
}

shell::Result<DbFileInfo> db_export(Db& db, const ProgramFiles& program, std::string_view path) {
  auto lock = db.lock();
  if (!lock) return lock.error();
  auto connection = lock->open_connection();
  if (!connection) return connection.error();

  if (path.empty()) return shell::make_error(shell::ErrorCode::kInvalidArgument, "导出失败: 路径为空");
  // The system would read the name only up to the NUL and write elsewhere.
  if (path.find('\0') != std::string_view::npos) {
    return shell::make_error(shell::ErrorCode::kInvalidArgument, "导出失败: 路径含有 NUL 字符");
  }
  const fs::path target{std::string(path)};
  // A relative name would land wherever the program was started from.
  if (!target.is_absolute()) {
    return shell::make_error(shell::ErrorCode::kInvalidArgument, fmt::format("导出失败: 路径不是绝对路径: {}", path));
  }
  for (const fs::path& file : files_an_export_must_not_touch(*connection, program.app_data_dir)) {
    if (is_same_file(target, file)) {
      return shell::make_error(shell::ErrorCode::kInvalidArgument,
                               fmt::format("不能导出到当前数据库或其安全副本的文件: {}", path));
    }
  }
  if (refused_by(program, target)) {
    return shell::make_error(shell::ErrorCode::kInvalidArgument, fmt::format("不能导出到程序自己的文件: {}", path));
  }

  std::error_code ec;
  const fs::file_status existing = fs::symlink_status(target, ec);
  if (fs::exists(existing)) {
    if (fs::is_directory(existing)) {
      return io_error("覆盖旧备份失败", std::make_error_code(std::errc::is_a_directory));
    }
    if (!fs::remove(target, ec) || ec) return io_error("覆盖旧备份失败", ec);
  }
  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return io_error("创建备份目录失败", ec);
  }

  const StatementGuardLifted own_vacuum(*connection);
  auto vacuum = prepare_first(*connection, "VACUUM INTO ?1");
  if (!vacuum) return prefixed("导出失败", vacuum.error());
  const std::string target_text = target.string();
  sqlite3_stmt* statement = vacuum->statement.get();
  if (sqlite3_bind_text(statement, 1, target_text.c_str(), static_cast<int>(target_text.size()),
                        SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_step(statement) != SQLITE_DONE) {
    return prefixed("导出失败", sqlite_error(*connection));
  }
  return DbFileInfo{shell::lossy_utf8(path), tarnwick::file_size(target)};
}

shell::Result<DbFileInfo> db_import(const fs::path& app_data_dir, Db& db, std::string_view path) {
  auto live_path = db_path(app_data_dir);
  if (!live_path) return live_path.error();
  const fs::path& live = *live_path;
  const fs::path source{std::string(path)};

  if (is_same_file(source, live)) {
    return shell::make_error(shell::ErrorCode::kInvalidArgument, "不能把当前正在使用的数据库导入给自己");
  }
  std::error_code ec;
  if (!fs::exists(source, ec)) {
    return shell::make_error(shell::ErrorCode::kNotFound, fmt::format("备份文件不存在: {}", path));
  }
  // Opening a pipe or a device would wait for a writer with the window
  // frozen; only a file (links followed) is a backup.
  if (!fs::is_regular_file(source, ec)) {
    return shell::make_error(shell::ErrorCode::kInvalidArgument, fmt::format("备份文件不是普通文件: {}", path));
  }

  // The backup is copied next to the live file before anything changes: the
  // live file is then replaced by one rename, and a backup that is the
  // safety copy itself survives the safety copy being rewritten. The checks
  // read the copy.
  const TemporaryFile staged(fs::path(live.string() + std::string(kStagingSuffix)));
  {
    auto backup = open_sqlite(source, SQLITE_OPEN_READONLY);
    if (!backup) return prefixed("打开备份失败", backup.error());
    auto copy = copy_through_sqlite(backup->get(), staged.path());
    if (!copy) return prefixed("备份校验失败", copy.error());
    backup->reset();
    auto check = read_quick_check(copy->get());
    if (!check) return prefixed("备份校验失败", check.error());
    if (*check != "ok") {
      return shell::make_error(shell::ErrorCode::kDatabase,
                               fmt::format("备份文件不是完整的 SQLite 数据库: {}", *check));
    }
    auto version = read_user_version(copy->get());
    if (!version) return prefixed("读取备份版本失败", version.error());
    if (*version > SUPPORTED_SCHEMA_VERSION) {
      return shell::make_error(shell::ErrorCode::kUnsupported, newer_schema_error(*version));
    }
  }

  bool was_open = false;
  {
    auto lock = db.lock();
    if (!lock) return lock.error();
    was_open = lock->take() != nullptr;
  }

  const fs::path safety = app_data_dir / kSafetyCopyFileName;
  bool safety_written = false;
  if (fs::exists(live, ec)) {
    fs::copy_file(live, safety, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      reopen_after_failure(db, live, was_open);
      return io_error("备份当前数据库失败", ec);
    }
    safety_written = true;
  }
  fs::rename(staged.path(), live, ec);
  if (ec) {
    reopen_after_failure(db, live, was_open);
    return io_error("写入数据库失败", ec);
  }

  auto connection = open_live(live, "重新打开数据库失败");
  if (!connection) {
    // The imported file cannot serve: go back to the data the store had.
    if (safety_written) {
      const std::error_code restore = replace_live_file(safety, live, staged.path());
      if (!restore) reopen_after_failure(db, live, was_open);
    }
    return connection.error();
  }
  SqliteConnection replaced;
  {
    auto lock = db.lock();
    if (!lock) return lock.error();
    replaced = lock->replace(std::move(connection).value());
  }
  return file_info(live);
}

}  // namespace tarnwick
