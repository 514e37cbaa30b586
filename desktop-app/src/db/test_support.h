// Helpers of the database tests: a Db run through the real commands.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/db.h"
#include "db/file_store.h"
#include "db/sql_bridge.h"
#include "shell/json.h"

namespace tarnwick::testing {

// Runs `sql` in `mode`; `params` is JSON text of an array, or empty for none.
inline shell::Result<std::string> exec(Db& db, std::string_view mode, std::string_view sql,
                                       const std::string& params = "") {
  std::optional<shell::Json::array_t> list;
  if (!params.empty()) list = shell::Json::parse(params).get<shell::Json::array_t>();
  return db_exec(db, mode, sql, list);
}

// The rows of a query that must succeed.
inline shell::Json query_rows(Db& db, std::string_view sql, const std::string& params = "") {
  auto answer = exec(db, "query", sql, params);
  if (!answer) {
    ADD_FAILURE() << sql << ": " << answer.error().message;
    return shell::Json::array();
  }
  return shell::Json::parse(*answer).at("rows");
}

inline void must_run(Db& db, std::string_view mode, std::string_view sql, const std::string& params = "") {
  auto answer = exec(db, mode, sql, params);
  ASSERT_TRUE(answer.ok()) << sql << ": " << answer.error().message;
}

inline std::string answer_text(const shell::Result<std::string>& result) {
  return result.ok() ? *result : "(failed: " + result.error().message + ")";
}

inline std::string error_text(const shell::Result<std::string>& result) {
  return result.ok() ? "(succeeded: " + *result + ")" : result.error().message;
}

}  // namespace tarnwick::testing
