// The channel's JSON lines: one compact value per line, each way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::agent_protocol {

// Compact JSON text plus one line feed; text that is not UTF-8 is replaced.
// Any thread.
std::string json_line(const nlohmann::json& value);

struct JsonRead {
  std::optional<nlohmann::json> value;  // empty when the text was refused
  std::string fault;                    // what was wrong, when it was
};

// Reads `text` as one JSON value (surrounding white space allowed). Arrays
// and objects nested deeper than `max_depth` are refused while reading, so
// nothing that later copies or prints the value recurses without a bound.
// Every failure of the reader (syntax, a number out of range, the depth)
// comes back as its description, without the library's
// "[json.exception.…] " prefix, which says nothing to a user. Any thread.
JsonRead read_json(std::string_view text, std::size_t max_depth);

}  // namespace tarnwick::agent_protocol
