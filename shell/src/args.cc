/*
 * Reads typed arguments out of the JSON sent with a command and words the errors when they do not
 * fit. The readers look their key up with find, check the JSON type where they expect one, and
 * copy the value out, so no result points into the arguments. Required readers fail on a missing
 * key; optional ones succeed with an empty optional when the key is missing or null. Failures all
 * pass through invalid_args and so share one prefix.
 */
#include "shell/args.h"

#include <cmath>
#include <fmt/format.h>

namespace shell {

namespace {

// Describes a JSON value the way the mismatch texts name it.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Parsed non-negative integers are stored as unsigned, so a value above INT64_MAX still prints
    // correctly here.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    // dump() keeps the JSON spelling: 1.0 does not shrink to 1, and strings below come out quoted
    // and escaped.
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error type_mismatch(std::string_view command, std::string_view key, const Json& value, std::string_view expected) {
  return invalid_args(command, key, fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

// The pointer leads into args and is good only as long as args is unchanged. Arguments that are
// not an object, such as null or an array, count as having no keys, so a required reader reports a
// missing key rather than a type error.
const Json* find(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Error missing(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

}  // namespace

Error invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  return make_error(ErrorCode::kInvalidArgument,
                    fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail));
}

Result<std::string> required_string(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return missing(command, key);
  if (!value->is_string()) return type_mismatch(command, key, *value, "a string");
  return value->get<std::string>();
}

Result<bool> required_bool(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return missing(command, key);
  if (!value->is_boolean()) return type_mismatch(command, key, *value, "a boolean");
  return value->get<bool>();
}

Result<std::uint64_t> required_u64(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return missing(command, key);
  // Tested first because a value above INT64_MAX can only be read as unsigned, and
  // is_number_integer is true for unsigned values too.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A signed value need not be negative: JSON built in C++ from the int 7 is stored signed and is
  // accepted here.
  if (value->is_number_integer()) {
    if (value->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return invalid_args(command, key,
                        fmt::format("invalid value: {}, expected u64", describe(*value)));
  }
  return type_mismatch(command, key, *value, "u64");
}

Result<std::int64_t> required_i64(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return missing(command, key);
  // Must come before the is_number_integer test, which also holds for unsigned values:
  // 9223372036854775808 would otherwise reach the signed read and wrap to a negative number.
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) return value->get<std::int64_t>();
    return invalid_args(command, key, fmt::format("invalid value: {}, expected i64", describe(*value)));
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return type_mismatch(command, key, *value, "i64");
}

// A key that is present with null succeeds and returns that null; only an absent key is an error.
Result<Json> required_value(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return missing(command, key);
  return *value;
}

Result<std::optional<std::string>> optional_string(const Json& args, std::string_view command,
                                                    std::string_view key) {
  const Json* value = find(args, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return type_mismatch(command, key, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<bool>> optional_bool(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = find(args, key);
  if (!value || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return type_mismatch(command, key, *value, "a boolean");
  return std::optional<bool>(value->get<bool>());
}

Result<std::optional<Json::array_t>> optional_array(const Json& args, std::string_view command,
                                                    std::string_view key) {
  const Json* value = find(args, key);
  if (!value || value->is_null()) return std::optional<Json::array_t>();
  if (!value->is_array()) return type_mismatch(command, key, *value, "a sequence");
  return std::optional<Json::array_t>(value->get<Json::array_t>());
}

// With no type to check this reader has no failure to report, so command goes unused. The caller
// cannot tell a null from a missing key.
Result<std::optional<Json>> optional_value(const Json& args, std::string_view command, std::string_view key) {
  (void)command;
  const Json* value = find(args, key);
  if (!value || value->is_null()) return std::optional<Json>();
  return std::optional<Json>(*value);
}

}  // namespace shell
