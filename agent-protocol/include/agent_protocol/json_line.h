// The channel's JSON lines: one compact value per line, each way.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::agent_protocol {

// Compact JSON text plus one line feed; text that is not UTF-8 is replaced.
// Any thread.
std::string json_line(const nlohmann::json& value);

// What was wrong with a line that did not parse, without the library's
// "[json.exception.parse_error.101] " prefix, which says nothing to a user.
std::string parse_fault(const nlohmann::json::parse_error& error);

}  // namespace tarnwick::agent_protocol
