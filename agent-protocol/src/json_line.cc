#include "agent_protocol/json_line.h"

#include <string_view>

namespace tarnwick::agent_protocol {

std::string json_line(const nlohmann::json& value) {
  std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  return line;
}

std::string parse_fault(const nlohmann::json::parse_error& error) {
  std::string_view what = error.what();
  if (what.starts_with('[')) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace tarnwick::agent_protocol
