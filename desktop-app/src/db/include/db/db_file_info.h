// DbFileInfo: what the file commands answer about a database file.
#pragma once

#include <cstdint>
#include <string>

#include "shell/json.h"

namespace tarnwick {

struct DbFileInfo {
  std::string path;              // UTF-8; unrepresentable bytes become U+FFFD
  std::uint64_t size_bytes = 0;  // 0 when the file cannot be measured
};

// {"path", "sizeBytes"} in that order.
shell::OrderedJson to_json(const DbFileInfo& info);

}  // namespace tarnwick
