// The SQL bridge's values both ways: any parameter list the page may send is
// bound or refused, and whatever SQLite gives back is written as JSON text
// that parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/file_store.h"
#include "db/sql_bridge.h"
#include "shell/json.h"

namespace {

tarnwick::Db& database() {
  static tarnwick::Db db;
  static const bool opened = [] {
    const auto folder = std::filesystem::temp_directory_path() / "tarnwick-sql-values-fuzzer";
    return tarnwick::db_open(folder, db).ok();
  }();
  if (!opened) std::abort();
  return db;
}

void must_be_json(const shell::Result<std::string>& answer) {
  if (answer.ok() && shell::Json::parse(*answer, nullptr, false).is_discarded()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Parameter lists stay short and shallow, as the page's are.
  if (size > 4096) return 0;
  shell::Json params = shell::Json::parse(data, data + size, nullptr, false);
  if (params.is_discarded() || !params.is_array() || params.size() > 32) return 0;
  auto& db = database();
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < params.size(); ++i) select += (i ? ", ?" : "?") + std::to_string(i + 1);
  if (params.empty()) select += "1";
  const auto list = params.get<shell::Json::array_t>();
  must_be_json(tarnwick::db_exec(db, "query", select, list));
  // Bytes read back as text reach the JSON writer as they are.
  if (!params.empty()) {
    must_be_json(tarnwick::db_exec(db, "query", "SELECT CAST(?1 AS TEXT) AS t, typeof(?1) AS k",
                                   shell::Json::array_t{params[0]}));
  }
  return 0;
}
