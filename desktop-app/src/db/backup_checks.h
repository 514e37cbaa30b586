// The checks a backup passes before it may replace the live database.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "shell/result.h"

namespace tarnwick {

// "PRAGMA quick_check": the first column of the first row ("ok" when sound).
shell::Result<std::string> read_quick_check(sqlite3* connection);

// "PRAGMA user_version".
shell::Result<std::int64_t> read_user_version(sqlite3* connection);

// The refusal of a backup whose schema is newer than this program knows.
std::string newer_schema_error(std::int64_t version);

}  // namespace tarnwick
