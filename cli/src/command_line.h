// Reading the client's arguments: the command, its options and positionals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

using Arguments = std::vector<std::string>;  // after the program's own name; [0] is the command

// The first match over all arguments (the command included): an exact `name`
// takes the next argument, whatever it is (none when it is the last), and
// "name=rest" gives the rest.
std::optional<std::string> option_value(const Arguments& args, std::string_view name);

// Whether an argument equals `name` exactly.
bool has_flag(const Arguments& args, std::string_view name);

// The arguments after the command, leaving out every "--"-prefixed one and
// the value after an exact "--text", "--role", "--limit", "--format" or
// "--workspace".
std::vector<std::string> positional_args(const Arguments& args);

// An unsigned 32-bit decimal with an optional leading "+"; anything else,
// or no value, gives `fallback`.
std::uint32_t parse_limit(const std::optional<std::string>& value, std::uint32_t fallback);

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace tarnwick::cli
