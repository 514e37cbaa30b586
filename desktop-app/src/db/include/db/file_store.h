// The database file store: where the note database lives, opening it, and
// backup export and import.
//
// All four commands are meant for the main thread (they are synchronous
// commands), but each is safe from any thread: they touch the connection only
// under the `Db` lock. Each failure is an Error whose message is the text the
// page sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/db_file_info.h"
#include "shell/result.h"

namespace tarnwick {

// The highest schema version (SQLite's user_version) that `db_import` takes.
inline constexpr std::int64_t SUPPORTED_SCHEMA_VERSION = 24;

inline constexpr std::string_view kDatabaseFileName = "tarnwick.sqlite";
inline constexpr std::string_view kSafetyCopyFileName = "tarnwick.sqlite.bak";

// `app_data_dir`/tarnwick.sqlite, creating the folder and its parents first
// ("创建数据目录失败: {}"). Never opens the database.
shell::Result<std::filesystem::path> db_path(const std::filesystem::path& app_data_dir);

// The size of the file at `path`, 0 when it cannot be read.
std::uint64_t file_size(const std::filesystem::path& path);

// The live file's path and size; creates the folder, not the database.
shell::Result<DbFileInfo> db_info(const std::filesystem::path& app_data_dir);

// Opens (creating if needed) the live file and stores the connection in `db`,
// closing any connection held before (which rolls back its open transaction).
shell::Result<DbFileInfo> db_open(const std::filesystem::path& app_data_dir, Db& db);

// What a backup export must leave alone besides the database's own files.
struct ProgramFiles {
  std::filesystem::path app_data_dir;                // where the database lives
  std::vector<std::filesystem::path> folders;        // nothing inside them is written
  std::vector<std::filesystem::path> files;          // single files elsewhere
};

// Writes a compacted copy of the open database to the absolute `path`
// (replacing a file there, creating missing folders), holding the `Db` lock
// throughout. Refuses a name that is empty, relative or holds NUL, the live
// file, its safety copy and SQLite's side files, and anything `program`
// names, each by file identity after resolving links. Answers the written
// file's path and size.
shell::Result<DbFileInfo> db_export(Db& db, const ProgramFiles& program, std::string_view path);

// Checks the backup at `path` (readable, quick_check "ok", schema version not
// above SUPPORTED_SCHEMA_VERSION), keeps the live file as the safety copy,
// replaces the live file with the backup and reopens it. Answers the live
// file's path and size. On a failure after the checks the store is left open
// on the data it had before the call.
shell::Result<DbFileInfo> db_import(const std::filesystem::path& app_data_dir, Db& db,
                                    std::string_view path);

}  // namespace tarnwick
