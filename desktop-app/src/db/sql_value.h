// Parameters from the page: JSON values converted to SQLite values.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "shell/json.h"
#include "shell/result.h"

namespace tarnwick {

using Blob = std::vector<std::uint8_t>;

// NULL, INTEGER, REAL, TEXT, BLOB.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// null -> NULL; booleans -> 1/0; integers within signed 64 bits -> INTEGER,
// larger unsigned integers and all other numbers -> REAL; strings -> TEXT;
// arrays of integers 0..255 -> BLOB; {"$bigint": "decimal"} -> INTEGER.
shell::Result<SqlValue> json_to_sql_value(const shell::Json& value);

shell::Result<std::vector<SqlValue>> json_to_sql_values(const shell::Json::array_t& values);

// Binds `values` to parameters 1..n of `statement`. The values must outlive
// the statement's use (they are bound without copying).
shell::Result<void> bind_values(sqlite3_stmt* statement, const std::vector<SqlValue>& values);

}  // namespace tarnwick
