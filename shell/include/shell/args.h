// Reading a call's arguments by key, with the shell's error texts (which the
// front-end's error handling relies on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.h"
#include "shell/result.h"

namespace shell {

// "invalid args `{key}` for command `{command}`: {detail}".
Error invalid_args(std::string_view command, std::string_view key, std::string_view detail);

// Each reader fails with `invalid_args`: a missing key gives the detail
// "command {command} missing required key {key}", a value of another JSON
// type a description of the mismatch ("invalid type: string \"x\", expected
// a boolean"). Optional readers take a missing key or null as none.
// `command` is the name shown in those texts.
Result<std::string> required_string(const Json& args, std::string_view command, std::string_view key);
Result<bool> required_bool(const Json& args, std::string_view command, std::string_view key);
Result<std::uint64_t> required_u64(const Json& args, std::string_view command, std::string_view key);
Result<std::int64_t> required_i64(const Json& args, std::string_view command, std::string_view key);
Result<Json> required_value(const Json& args, std::string_view command, std::string_view key);
Result<std::optional<std::string>> optional_string(const Json& args, std::string_view command,
                                                    std::string_view key);
Result<std::optional<bool>> optional_bool(const Json& args, std::string_view command, std::string_view key);
Result<std::optional<Json::array_t>> optional_array(const Json& args, std::string_view command,
                                                    std::string_view key);
Result<std::optional<Json>> optional_value(const Json& args, std::string_view command, std::string_view key);

}  // namespace shell
